// Files damaged the ways the decoder meets them, each stopping libjpeg-turbo
// with its own condition. The codec's tests hold the condition's number to
// the library; the program's tests run the same files end to end. The rows
// reach every stretch of the renumbering (unchanged, the Huffman table code
// moved to 28, shifted by two, shifted by one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>  // after jpeglib.h: its codes depend on the library's configuration

#include "codec/codec_test_util.h"
#include "support/test_support.h"

namespace plorix::test {

struct DamagedJpeg {
  const char* damage;
  Bytes bytes;
  int libraryCode;  // the condition libjpeg-turbo stops with (JERR_...)
  int number;       // the "JPEG error #N" the program reports for it
};

// Every damage of the table made to `good`, a baseline colour file with one
// scan (the empty file, #41, included: it needs no `good`).
inline std::vector<DamagedJpeg> DamagedJpegs(const Bytes& good) {
  using namespace codectest;
  const std::size_t sof = FindMarker(good, 0xC0);
  const std::size_t dht = FindMarker(good, 0xC4);
  const std::size_t dqt = FindMarker(good, 0xDB);
  const std::size_t sos = FindMarker(good, 0xDA);
  if (sof == std::string::npos || dht == std::string::npos || dqt == std::string::npos || sos == std::string::npos)
    return {};
  const Bytes scan(good.begin() + static_cast<std::ptrdiff_t>(sos), good.end() - 2);
  const std::string text = "this is a letter, not a picture\n";
  return {
      {"a scan naming a component the frame lacks", Patched(good, sos + 5, {9}), JERR_BAD_COMPONENT_ID, 5},
      {"cut inside the frame header", Cut(good, sof + 6), JERR_BAD_LENGTH, 9},
      {"12-bit samples", Patched(good, sof + 4, {12}), JERR_BAD_PRECISION, 13},
      {"a Huffman table with more codes than there can be", Patched(good, dht + 5, std::vector<std::uint8_t>(16, 0xFF)),
       JERR_BAD_HUFF_TABLE, 28},
      {"a height of 0 in the frame header", Patched(good, sof + 5, {0, 0}), JERR_EMPTY_IMAGE, 31},
      {"a second scan after one that held every component", Inserted(good, good.size() - 2, scan), JERR_EOI_EXPECTED,
       34},
      {"width and height over 65500", WithSize(good, 65535, 65535), JERR_IMAGE_TOO_BIG, 40},
      {"an empty file", {}, JERR_INPUT_EMPTY, 41},
      {"cut before the frame header", Cut(good, dqt), JERR_NO_IMAGE, 50},
      {"no quantization tables", WithoutQuantizationTables(good), JERR_NO_QUANT_TABLE, 51},
      {"a text file", Bytes(text.begin(), text.end()), JERR_NO_SOI, 52},
      {"two frame headers", Inserted(good, sof, Segment(good, sof)), JERR_SOF_DUPLICATE, 57},
      {"cut between the frame header and the scan", Cut(good, sos), JERR_SOF_NO_SOS, 58},
      {"a lossless frame", Patched(good, sof + 1, {0xC3}), JERR_SOF_UNSUPPORTED, 59},
      {"a marker no JPEG process defines", Inserted(good, sof, {0xFF, 0xF1, 0x00, 0x04, 0x00, 0x00}),
       JERR_UNKNOWN_MARKER, 67},
  };
}

}  // namespace plorix::test
