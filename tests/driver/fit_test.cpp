// fit_<N> and fit_<W>x<H> end to end: the sizes and names of the outputs,
// a photo within the box converted as if no size were asked for, malformed
// codes answered with the help screen, and a mixed batch the same on one
// image thread as on two.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::Bytes;

const int kFitQuality = 80;

struct FitSource {
  const char* name;
  int width, height;
  bool gray = false;
  bool progressive = false;
};

Bytes FitPhoto(const FitSource& s, unsigned seed) {
  if (s.gray) return test::EncodeJpeg(test::GrayLike(s.width, s.height, seed));
  test::JpegOptions options;
  options.progressive = s.progressive;
  return test::EncodeJpeg(test::PhotoLike(s.width, s.height, seed), options);
}

class FitTest : public ::testing::Test {
 protected:
  test::Program::Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return program_.Run(args, photos_.Path(), env);
  }
  void Keys(const std::string& lines) { test::WriteFileText(program_.SettingsPath(), "[SAVE]\r\n" + lines); }

  test::Program program_;
  test::TempDir photos_;
};

// The longer side held to the box, the other rounded to the nearest pixel
// and never below 1; the code in any letter case, named in its plainest
// upper-case form.
TEST_F(FitTest, OutputsHaveExactlyTheFittedSize) {
  struct Case {
    FitSource source;
    const char* code;
    const char* output;  // the output's name
    int width, height;
  };
  const Case cases[] = {
      {{"land", 203, 117}, "fit_50", "land~FIT_50.jpg", 50, 29},  // 28.8
      {{"port", 117, 203}, "fit_50", "port~FIT_50.jpg", 29, 50},
      {{"square", 64, 64}, "fit_17", "square~FIT_17.jpg", 17, 17},
      {{"box", 203, 117}, "fit_37x21", "box~FIT_37X21.jpg", 36, 21},         // held by the height: 36.4
      {{"wide", 203, 117}, "Fit_100X100", "wide~FIT_100X100.jpg", 100, 58},  // 57.6
      {{"one", 203, 117}, "FIT_1", "one~FIT_1.jpg", 1, 1},
      {{"thin", 203, 117}, "fit_203x1", "thin~FIT_203X1.jpg", 2, 1},      // 1.7
      {{"sliver", 203, 117}, "fit_1x117", "sliver~FIT_1X117.jpg", 1, 1},  // 0.58, never 0
      {{"odd", 1001, 667}, "fit_500", "odd~FIT_500.jpg", 500, 333},       // 333.2
      {{"zeros", 203, 117}, "fit_0040", "zeros~FIT_40.jpg", 40, 23},
      {{"gray", 61, 35, true}, "fit_30", "gray~FIT_30.jpg", 30, 17},  // 17.2
      {{"prog", 75, 49, false, true}, "fit_40", "prog~FIT_40.jpg", 40, 26},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source.name) + " " + c.code);
    const std::string name = std::string(c.source.name) + ".jpg";
    test::WriteFileBytes(photos_ / name, FitPhoto(c.source, seed++));
    const auto r = Run({c.code, name, std::to_string(kFitQuality)});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, drivertest::Console({std::string(c.output) + "  -> Ok"}));
    EXPECT_EQ(r.err, "");
    const test::Image out = test::DecodeJpeg(test::ReadFileBytes(photos_ / c.output));
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
  }
}

// A photo within the box is the output of an operation that changes no
// size (upright, on a photo without EXIF): encoded again at the run's
// quality, or with YesLossless its coded data copied unchanged.
TEST_F(FitTest, APhotoWithinTheBoxIsNeverEnlarged) {
  test::WriteFileBytes(photos_ / "a.jpg", FitPhoto({"a", 64, 48}, 3));
  for (const std::string keys : {"", "YesLossless=1\r\n"}) {
    SCOPED_TRACE(keys);
    Keys(keys);
    ASSERT_EQ(Run({"upright", "a.jpg", std::to_string(kFitQuality)}).exitStatus, 0);
    const Bytes reference = test::ReadFileBytes(photos_ / "a~UPRIGHT.jpg");
    for (const std::string code : {"fit_64", "fit_1920", "fit_64x48", "fit_100x48", "fit_64x65500"}) {
      SCOPED_TRACE(code);
      const auto r = Run({code, "a.jpg", std::to_string(kFitQuality)});
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const std::string output = "a~" + drivertest::Upper(code) + ".jpg";
      EXPECT_EQ(test::ReadFileBytes(photos_ / output), reference);
      std::remove((photos_ / output).c_str());
    }
    // One pixel over on either side is reduced.
    for (const std::string code : {"fit_63", "fit_64x47"}) {
      ASSERT_EQ(Run({code, "a.jpg", std::to_string(kFitQuality)}).exitStatus, 0);
      const test::Image out =
          test::DecodeJpeg(test::ReadFileBytes(photos_ / ("a~" + drivertest::Upper(code) + ".jpg")));
      EXPECT_LT(out.width, 64) << code;
    }
    for (const std::string& name : test::ListDir(photos_.Path()))
      if (name != "a.jpg") std::remove((photos_ / name).c_str());
  }
}

// A code that begins as fit_ but carries no usable size is no operation:
// the help screen on standard output, as for any unknown code, and the
// reason as the last line on standard error; nothing is written.
TEST_F(FitTest, MalformedCodesAreUnknownOperationsWithTheirReason) {
  test::WriteFileBytes(photos_ / "a.jpg", FitPhoto({"a", 64, 48}, 3));
  const std::string help = Run({"resize", "*.jpg"}).out;
  const std::string forms = "; fit_1920 fits the longer side to 1920 pixels, fit_1920x1080 a box\n";
  struct Case {
    const char* code;
    const char* why;
  };
  const Case cases[] = {
      {"fit_", "the size after fit_ is missing"},
      {"FIT_0", "the size after fit_ is 0 pixels"},
      {"fit_000", "the size after fit_ is 0 pixels"},
      {"fit_99999999", "the size after fit_ is larger than a JPEG can be (65500 pixels)"},
      {"fit_65501", "the size after fit_ is larger than a JPEG can be (65500 pixels)"},
      {"fit_10x", "the height after the x is missing"},
      {"fit_x10", "the width before the x is missing"},
      {"fit_10x0", "the height after the x is 0 pixels"},
      {"fit_-5", "the size after fit_ is not a whole number of pixels"},
      {"fit_1e3", "the size after fit_ is not a whole number of pixels"},
      {"fit_10x10x10", "the height after the x is not a whole number of pixels"},
      {"fit_ 10", "the size after fit_ is not a whole number of pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto r = Run({c.code, "*.jpg"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, help);
    const std::string last = r.err.substr(r.err.rfind("plorix: "));
    EXPECT_EQ(last, std::string("plorix: \"") + c.code + "\" is not an operation: " + c.why + forms);
    EXPECT_EQ(test::ListDir(photos_.Path()), std::vector<std::string>{"a.jpg"});
  }
  // The largest side is a size.
  EXPECT_EQ(Run({"fit_65500", "*.jpg"}).out, drivertest::Console({"a~FIT_65500.jpg  -> Ok"}));
}

// A batch of every kind of source, some within the box, in list order; two
// image threads give the same bytes as one.
TEST_F(FitTest, AMixedBatchIsTheSameOnOneImageThreadAsOnTwo) {
  const FitSource sources[] = {
      {"a_land", 203, 117},
      {"b_port", 117, 203},
      {"c_small", 30, 20},
      {"d_gray", 61, 35, true},
      {"e_prog", 75, 49, false, true},
      {"f_odd", 1001, 667},
  };
  struct Expected {
    int width, height;
  };
  const Expected expected[] = {{40, 23}, {23, 40}, {30, 20}, {40, 23}, {40, 26}, {40, 27}};
  const test::TempDir twoThreads;
  unsigned seed = 11;
  for (const FitSource& s : sources) {
    const Bytes photo = FitPhoto(s, seed++);
    test::WriteFileBytes(photos_ / (std::string(s.name) + ".jpg"), photo);
    test::WriteFileBytes(twoThreads / (std::string(s.name) + ".jpg"), photo);
  }
  std::vector<std::string> lines;
  for (const FitSource& s : sources) lines.push_back(std::string(s.name) + "~FIT_40.jpg  -> Ok");

  const auto one = Run({"fit_40", "*.jpg", std::to_string(kFitQuality)}, {"PLORIX_JOBS=1"});
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  EXPECT_EQ(one.out, drivertest::Console(lines));
  const auto two = program_.Run({"fit_40", "*.jpg", std::to_string(kFitQuality)}, twoThreads.Path(), {"PLORIX_JOBS=2"});
  ASSERT_EQ(two.exitStatus, 0) << two.err;
  EXPECT_EQ(two.out, one.out);
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    SCOPED_TRACE(sources[i].name);
    const std::string output = std::string(sources[i].name) + "~FIT_40.jpg";
    const Bytes ours = test::ReadFileBytes(photos_ / output);
    const test::Image out = test::DecodeJpeg(ours);
    EXPECT_EQ(out.width, expected[i].width);
    EXPECT_EQ(out.height, expected[i].height);
    EXPECT_EQ(test::ReadFileBytes(twoThreads / output), ours);
  }
}

}  // namespace
}  // namespace plorix
