// The number of image threads from PLORIX_JOBS, and the header figures the
// admission of files plans with.
#include "driver/jobs.h"

#include <gtest/gtest.h>

#include "driver/peak_estimate.h"
#include "support/test_support.h"

namespace plorix {
namespace {

TEST(JobCount, PositiveDecimalIntegersOnlyCappedAtTwiceTheProcessors) {
  struct Case {
    const char* value;
    int processors, jobs;
  };
  const Case cases[] = {
      {nullptr, 4, 4}, {"", 4, 4},    {"0", 4, 4},     {"-2", 4, 4},   {"+2", 4, 4},
      {" 2", 4, 4},    {"2 ", 4, 4},  {"2x", 4, 4},    {"0x10", 4, 4}, {"1.5", 4, 4},
      {"abc", 4, 4},   {"1", 4, 1},   {"3", 4, 3},     {"02", 4, 2},   {"8", 4, 8},
      {"9", 4, 8},     {"99999999999999999999999", 4, 8}, {"000", 2, 2}, {"1", 1, 1},
      {"5", 1, 2},     {nullptr, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JobCount(c.value, c.processors), c.jobs) << (c.value ? c.value : "(unset)") << " " << c.processors;
}

TEST(PeakEstimate, FrameHeaderGivesSizeAndScanKind) {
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
    ASSERT_TRUE(ReadJpegFrameInfo(c.bytes, &info));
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
  EXPECT_FALSE(ReadJpegFrameInfo({'n', 'o', 't'}, &info));
  test::Bytes cut = test::EncodeJpeg(test::PhotoLike(37, 21));
  cut.resize(20);
  EXPECT_FALSE(ReadJpegFrameInfo(cut, &info));
}

}  // namespace
}  // namespace plorix
