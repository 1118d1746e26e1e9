// The frame header figures the admission of files plans with, read from a
// file's first bytes without the library.
#include "codec/jpeg_markers.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

TEST(PeekJpegHeader, FrameHeaderGivesSizeAndScanKind) {
  struct Case {
    const char* name;
    test::Bytes bytes;
    int width, height, components;
    bool multipleScans;
  };
  test::JpegOptions progressive;
  progressive.progressive = true;
  const Case cases[] = {
      {"baseline colour", test::EncodeJpeg(test::PhotoLike(37, 21)), 37, 21, 3, false},
      {"progressive colour", test::EncodeJpeg(test::PhotoLike(40, 26), progressive), 40, 26, 3, true},
      {"baseline gray", test::EncodeJpeg(test::GrayLike(29, 19)), 29, 19, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegFrameInfo info;
    ASSERT_TRUE(PeekJpegHeader(c.bytes, &info));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.multipleScans, c.multipleScans);
    // 4:2:0 in 16x16 MCUs: four luma blocks and one of each chroma per MCU.
    if (c.multipleScans) {
      EXPECT_EQ(info.coefficientBlocks, 3u * 2u * 6u);
    }
  }
  JpegFrameInfo info;
  EXPECT_FALSE(PeekJpegHeader(test::Bytes{'n', 'o', 't'}, &info));
  test::Bytes cut = test::EncodeJpeg(test::PhotoLike(37, 21));
  cut.resize(20);
  EXPECT_FALSE(PeekJpegHeader(cut, &info));
}

}  // namespace
}  // namespace plorix
