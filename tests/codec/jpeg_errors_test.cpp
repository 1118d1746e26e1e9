#include "codec/jpeg_errors.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace plorix {
namespace {

TEST(JpegErrorNumber, ConditionsCarryTheirOldNumbers) {
  struct Case { int code; int number; const char* what; };
  for (const Case& c : {Case{JERR_NO_SOI, 52, "not a JPEG file"},
                        Case{JERR_INPUT_EMPTY, 41, "empty input"},
                        Case{JERR_IMAGE_TOO_BIG, 40, "image too big"},
                        Case{JERR_BAD_PRECISION, 13, "bad precision"},
                        Case{JERR_UNKNOWN_MARKER, 67, "unknown marker"},
                        Case{JERR_NO_IMAGE, 50, "tables only"},
                        Case{JERR_SOF_UNSUPPORTED, 59, "unsupported frame type"},
                        Case{JERR_EOI_EXPECTED, 34, "second scan after a full one"},
                        Case{JERR_FILE_WRITE, 36, "output write"},
                        Case{JERR_ARITH_NOTIMPL, 1, "arithmetic coding"}}) {
    EXPECT_EQ(JpegErrorNumber(c.code), c.number) << c.what;
  }
}

TEST(JpegErrorNumber, RangeBoundaries) {
  struct Case { int code; int number; };
  for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{6, 6}, Case{7, 6}, Case{8, 28}, Case{9, 7},
                        Case{29, 27}, Case{30, 29}, Case{123, 122}, Case{124, 124}, Case{200, 200},
                        Case{-1, -1}}) {
    EXPECT_EQ(JpegErrorNumber(c.code), c.number) << c.code;
  }
}

}  // namespace
}  // namespace plorix
