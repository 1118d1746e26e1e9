#include "codec/jpeg_errors.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>  // after jpeglib.h: its codes depend on the library's configuration

#include "codec_test_util.h"
#include "runtime/exceptions.h"
#include "support/decoded.h"
#include "support/test_support.h"

namespace plorix {
namespace {

TEST(JpegErrorNumber, ConditionsCarryTheirOldNumbers) {
  struct Case {
    int code;
    int number;
    const char* what;
  };
  for (const Case& c : {Case{JERR_NO_SOI, 52, "not a JPEG file"}, Case{JERR_INPUT_EMPTY, 41, "empty input"},
                        Case{JERR_IMAGE_TOO_BIG, 40, "image too big"}, Case{JERR_BAD_PRECISION, 13, "bad precision"},
                        Case{JERR_UNKNOWN_MARKER, 67, "unknown marker"}, Case{JERR_NO_IMAGE, 50, "tables only"},
                        Case{JERR_SOF_UNSUPPORTED, 59, "unsupported frame type"},
                        Case{JERR_EOI_EXPECTED, 34, "second scan after a full one"},
                        Case{JERR_FILE_WRITE, 36, "output write"}, Case{JERR_ARITH_NOTIMPL, 1, "arithmetic coding"}}) {
    EXPECT_EQ(JpegErrorNumber(c.code), c.number) << c.what;
  }
}

// The code libjpeg-turbo itself stops with when it decodes the bytes plainly
// to the end, 0 when it decodes them. Its own error_exit jumps back here;
// nothing with a destructor lives between the setjmp and the jump.
struct Stop {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Stop*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

int LibraryCode(const test::Bytes& jpeg) {
  jpeg_decompress_struct d{};
  Stop stop{};
  d.err = jpeg_std_error(&stop.mgr);
  stop.mgr.error_exit = JumpBack;
  stop.mgr.output_message = Quiet;
  if (setjmp(stop.jump)) {
    const int code = stop.mgr.msg_code;
    jpeg_destroy_decompress(&d);
    return code;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  JSAMPARRAY row = (*d.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d), JPOOL_IMAGE,
                                          d.output_width * static_cast<JDIMENSION>(d.output_components), 1);
  while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, row, 1);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return 0;
}

// Damaged files as the decoder meets them: the condition libjpeg-turbo stops
// with, and the number the codec reports for it. The rows reach every stretch
// of the renumbering (unchanged, the Huffman table code moved to 28, shifted
// by two, shifted by one), so a change of the linked library's numbering, or
// of the table that undoes it, shows here on a real failure.
TEST(JpegErrorNumber, DamagedFilesReportTheirConditionsOldNumber) {
  const test::Bytes good = test::EncodeJpeg(test::PhotoLike(32, 24));
  const std::size_t sof = codectest::FindMarker(good, 0xC0);
  const std::size_t dht = codectest::FindMarker(good, 0xC4);
  const std::size_t dqt = codectest::FindMarker(good, 0xDB);
  const std::size_t sos = codectest::FindMarker(good, 0xDA);
  ASSERT_TRUE(sof != std::string::npos && dht != std::string::npos && dqt != std::string::npos &&
              sos != std::string::npos);
  const test::Bytes scan(good.begin() + static_cast<std::ptrdiff_t>(sos), good.end() - 2);
  const std::string text = "this is a letter, not a picture\n";

  struct Case {
    const char* damage;
    test::Bytes bytes;
    int libraryCode;
    int number;
  };
  const Case cases[] = {
      {"a scan naming a component the frame lacks", codectest::Patched(good, sos + 5, {9}), JERR_BAD_COMPONENT_ID, 5},
      {"a Huffman table with more codes than there can be",
       codectest::Patched(good, dht + 5, std::vector<std::uint8_t>(16, 0xFF)), JERR_BAD_HUFF_TABLE, 28},
      {"cut inside the frame header", codectest::Cut(good, sof + 6), JERR_BAD_LENGTH, 9},
      {"12-bit samples", codectest::Patched(good, sof + 4, {12}), JERR_BAD_PRECISION, 13},
      {"a height of 0", codectest::Patched(good, sof + 5, {0, 0}), JERR_EMPTY_IMAGE, 31},
      {"a second scan after one that held every component", codectest::Inserted(good, good.size() - 2, scan),
       JERR_EOI_EXPECTED, 34},
      {"width and height over 65500", codectest::WithSize(good, 65535, 65535), JERR_IMAGE_TOO_BIG, 40},
      {"an empty file", {}, JERR_INPUT_EMPTY, 41},
      {"cut before the frame header", codectest::Cut(good, dqt), JERR_NO_IMAGE, 50},
      {"no quantization tables", codectest::WithoutQuantizationTables(good), JERR_NO_QUANT_TABLE, 51},
      {"a text file", test::Bytes(text.begin(), text.end()), JERR_NO_SOI, 52},
      {"two frame headers", codectest::Inserted(good, sof, codectest::Segment(good, sof)), JERR_SOF_DUPLICATE, 57},
      {"cut between the frame header and the scan", codectest::Cut(good, sos), JERR_SOF_NO_SOS, 58},
      {"a lossless frame", codectest::Patched(good, sof + 1, {0xC3}), JERR_SOF_UNSUPPORTED, 59},
      {"a marker no JPEG process defines", codectest::Inserted(good, sof, {0xFF, 0xF1, 0x00, 0x04, 0x00, 0x00}),
       JERR_UNKNOWN_MARKER, 67},
  };
  ASSERT_EQ(LibraryCode(good), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    EXPECT_EQ(LibraryCode(c.bytes), c.libraryCode);
    EXPECT_EQ(JpegErrorNumber(c.libraryCode), c.number);
    EXPECT_EQ(test::MessageOf<EJPEG>([&] { (void)test::DecodedBitmap(c.bytes); }),
              "JPEG error #" + std::to_string(c.number));
  }
}

}  // namespace
}  // namespace plorix
