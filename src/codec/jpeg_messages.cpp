/*
 * Turns the JPEG library's message codes into sentences for the console by searching two constant
 * tables from the top, one for errors and one for warnings. The two lookups take different
 * numbers: an error arrives as the number the report prints, so each row's library code goes
 * through JpegErrorNumber before it is compared, while a warning arrives as the library's own code
 * and is compared directly. A number without a row still gets a sentence that carries it. Nothing
 * is kept between calls, so they may come in any order.
 */
#include "codec/jpeg_messages.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <jerror.h>  // after jpeglib.h: its codes depend on the library's configuration

#include "codec/jpeg_errors.h"

namespace plorix {
namespace {

// One row of either table. Rows name the library's constants rather than their values, which can
// shift with the library's configuration.
struct Words {
  int libraryCode;
  // Points at a string literal, so it is never freed; it must not be null, since both lookups
  // build a std::string from it.
  const char* text;
};

// The conditions a photographer meets; every other code gets the plain
// fallback below. The texts say what is wrong with the file, not what the
// library was doing.
constexpr const char* kDamagedHeader = "cannot be decoded: the file is damaged or cut short in its header";
constexpr const char* kUnsupportedLayout = "cannot be decoded: its frame or scan layout is damaged or not supported";
// Texts carry no number and no closing stop, because the lookup appends " (JPEG error #N)" to
// them. Several codes may share one text; the number then still tells them apart.
const Words kErrors[] = {
    {JERR_NO_SOI, "not a JPEG file"},
    {JERR_INPUT_EMPTY, "the file is empty"},
    {JERR_NO_IMAGE, "cannot be decoded: the file ends before its picture begins"},
    {JERR_BAD_PRECISION, "cannot be decoded: it holds 12-bit or 16-bit samples; only 8-bit JPEG files are read"},
    {JERR_SOF_UNSUPPORTED, "cannot be decoded: a lossless, hierarchical or other uncommon kind of JPEG"},
    {JERR_IMAGE_TOO_BIG, "cannot be decoded: the picture is larger than 65500 pixels on a side"},
    {JERR_WIDTH_OVERFLOW, "cannot be decoded: the picture is too wide"},
    {JERR_EMPTY_IMAGE, "cannot be decoded: the picture gives no height (a DNL marker)"},
    {JERR_UNKNOWN_MARKER, "cannot be decoded: the file is damaged (an unknown marker)"},
    {JERR_SOS_NO_SOF, kDamagedHeader},
    {JERR_SOF_NO_SOS, kDamagedHeader},
    {JERR_SOI_DUPLICATE, kDamagedHeader},
    {JERR_SOF_DUPLICATE, kDamagedHeader},
    {JERR_BAD_LENGTH, kDamagedHeader},
    {JERR_EOI_EXPECTED, "cannot be decoded: the file is damaged (a second picture where one ends)"},
    {JERR_NO_QUANT_TABLE, "cannot be decoded: the file is damaged (a table its picture needs is missing)"},
    {JERR_NO_HUFF_TABLE, "cannot be decoded: the file is damaged (a table its picture needs is missing)"},
    {JERR_BAD_HUFF_TABLE, "cannot be decoded: the file is damaged (a bad Huffman table)"},
    {JERR_DHT_INDEX, "cannot be decoded: the file is damaged (a bad Huffman table)"},
    {JERR_DQT_INDEX, "cannot be decoded: the file is damaged (a bad quantization table)"},
    {JERR_BAD_COMPONENT_ID, kUnsupportedLayout},
    {JERR_BAD_SAMPLING, kUnsupportedLayout},
    {JERR_BAD_MCU_SIZE, kUnsupportedLayout},
    {JERR_BAD_PROGRESSION, kUnsupportedLayout},
    {JERR_COMPONENT_COUNT, kUnsupportedLayout},
    {JERR_BAD_J_COLORSPACE, "cannot be decoded: an unsupported colour space"},
    {JERR_CONVERSION_NOTIMPL, "cannot be decoded: an unsupported colour space"},
    {JERR_BAD_DCT_COEF, "cannot be decoded: the picture data is damaged"},
    {JERR_OUT_OF_MEMORY, "cannot be decoded: not enough memory"},
};

// These texts are returned as they stand, so each has to say by itself what became of the output.
// The arithmetic coding row is under a condition because jerror.h does not declare its code in
// every configuration, and naming it there would stop the build.
const Words kWarnings[] = {
    {JWRN_JPEG_EOF, "the file ends early: the missing part of the picture comes out flat grey in the output"},
    {JWRN_HIT_MARKER, "corrupt data: a data segment ends early; that part of the picture comes out flat grey"},
    {JWRN_EXTRANEOUS_DATA, "corrupt data skipped (stray bytes between markers); the output may show damage"},
    {JWRN_HUFF_BAD_CODE, "corrupt data skipped (a bad Huffman code); the output shows damaged blocks"},
#if JPEG_LIB_VERSION >= 70 || defined(C_ARITH_CODING_SUPPORTED) || defined(D_ARITH_CODING_SUPPORTED)
    {JWRN_ARITH_BAD_CODE, "corrupt data skipped (a bad arithmetic code); the output shows damaged blocks"},
#endif
    {JWRN_MUST_RESYNC, "corrupt data: a restart marker is missing; part of the picture may be shifted or grey"},
    {JWRN_NOT_SEQUENTIAL, "unusual scan parameters for a sequential file; the output may show damage"},
    {JWRN_BOGUS_PROGRESSION, "progressive scans out of order; the output may lack some detail"},
    {JWRN_ADOBE_XFORM, "an unknown Adobe colour transform; the colours of the output may be wrong"},
    {JWRN_JFIF_MAJOR, "an unknown JFIF version; decoded as usual"},
    {JWRN_BOGUS_ICC, "a damaged colour profile (ICC) marker; ignored, the output has no profile anyway"},
};

}  // namespace

std::string JpegErrorInWords(int reportedNumber) {
  // Tested before the table, as this number has no row there; it is compared as it is, without
  // JpegErrorNumber.
  if (reportedNumber == kJpegErrorTooManyScans)
    return "refused: the file holds more than 500 scans (JPEG error #" + std::to_string(reportedNumber) + ")";
  for (const Words& w : kErrors) {
    // Comparing w.libraryCode itself would mix two numberings and could pick another condition's
    // text.
    if (JpegErrorNumber(w.libraryCode) == reportedNumber)
      return std::string(w.text) + " (JPEG error #" + std::to_string(reportedNumber) + ")";
  }
  return "cannot be decoded: the JPEG library refused it (JPEG error #" + std::to_string(reportedNumber) + ")";
}

std::string JpegWarningInWords(int libraryCode) {
  for (const Words& w : kWarnings) {
    if (w.libraryCode == libraryCode) return w.text;
  }
  // A code without a row, say 9999, gives "the JPEG library warned (message 9999); the output may
  // show damage".
  return "the JPEG library warned (message " + std::to_string(libraryCode) + "); the output may show damage";
}

}  // namespace plorix
