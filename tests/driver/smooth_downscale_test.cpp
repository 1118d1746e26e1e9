// YesSmoothDownscale end to end: div_2, div_4 and div_8 are libjpeg's scaled
// decode cut to the nearest-pixel reduction's size, div_16 the 1/8 decode
// with each 2 x 2 block averaged; names, sizes and refusals as without the key.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::RoundedQuotient;
using drivertest::RunTool;
using test::Bytes;

const char kSmooth[] = "[SAVE]\r\nYesSmoothDownscale=1\r\n";
const int kQuality = 65;

// djpeg's decode at 1/denom (a grayscale file quantized to 236 levels, as
// the program decodes it), three bytes per pixel.
test::Image ScaledDecode(const std::string& source, int denom, bool gray, const test::TempDir& work) {
  const std::string pnm = work / "scaled.pnm";
  RunTool("djpeg -scale 1/" + std::to_string(denom) + (gray ? " -colors 236" : "") + " -outfile '" + pnm + "' '" +
          source + "'");
  return test::ReadPnm(pnm);
}

// The picture brought to width x height: cut on the right and at the bottom,
// the last column or row repeated where it is short.
test::Image Fit(const test::Image& s, int width, int height) {
  test::Image t{width, height, 3, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t at =
          (static_cast<std::size_t>(std::min(y, s.height - 1)) * s.width + std::min(x, s.width - 1)) * 3;
      t.pixels.insert(t.pixels.end(), s.pixels.begin() + at, s.pixels.begin() + at + 3);
    }
  return t;
}

// Each 2 x 2 block's mean, rounded half up.
test::Image Halve(const test::Image& s) {
  test::Image t{s.width / 2, s.height / 2, 3, {}};
  const auto at = [&](int x, int y, int c) { return s.pixels[(static_cast<std::size_t>(y) * s.width + x) * 3 + c]; };
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int sum =
            at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c);
        t.pixels.push_back(static_cast<std::uint8_t>((sum + 2) / 4));
      }
  return t;
}

// cjpeg with the program's encoding settings.
Bytes Encode(const test::Image& image, bool progressive, const test::TempDir& work) {
  const std::string ppm = work / "ref.ppm", jpg = work / "ref.jpg";
  test::WritePpm(ppm, image);
  RunTool("cjpeg -baseline -quality " + std::to_string(kQuality) + (progressive ? " -progressive" : "") +
          " -outfile '" + jpg + "' '" + ppm + "'");
  return test::ReadFileBytes(jpg);
}

struct Source {
  const char* name;
  int width, height;
  bool gray = false;
  bool progressive = false;
};

// What the key makes of a source: the library's tools and the pixel steps
// written out plainly.
Bytes Reference(const std::string& path, const Source& s, int divisor, const test::TempDir& work) {
  const int width = RoundedQuotient(s.width, divisor), height = RoundedQuotient(s.height, divisor);
  if (divisor <= 8) return Encode(Fit(ScaledDecode(path, divisor, s.gray, work), width, height), s.progressive, work);
  return Encode(Halve(Fit(ScaledDecode(path, 8, s.gray, work), 2 * width, 2 * height)), s.progressive, work);
}

// Sides that are no multiple of the divisors, so the decode's extra row or
// column is cut (203 / 2 and 117 / 2 round to even, 117 / 8 and 117 / 16
// drop a row); 56 / 16 rounds up to 4, one column more than half the 1/8
// decode's 7; 4:2:0 and 4:4:4, progressive, grayscale.
const std::vector<Source> kSources = {
    {"odd420", 203, 117}, {"s444", 90, 57}, {"short16", 56, 40}, {"prog", 75, 49, false, true}, {"gray", 61, 35, true},
};

class SmoothDownscaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kSources.size(); ++i) {
      const Source& s = kSources[i];
      const std::string path = Path(s);
      const unsigned seed = static_cast<unsigned>(i) + 3;
      if (s.gray) {
        test::WriteFileBytes(path, test::EncodeJpeg(test::GrayLike(s.width, s.height, seed)));
      } else if (std::string(s.name) == "s444") {
        test::WritePpm(work_ / "s444.ppm", test::PhotoLike(s.width, s.height, seed));
        RunTool("cjpeg -sample 1x1 -quality 90 -outfile '" + path + "' '" + (work_ / "s444.ppm") + "'");
      } else {
        test::JpegOptions options;
        options.progressive = s.progressive;
        test::WriteFileBytes(path, test::EncodeJpeg(test::PhotoLike(s.width, s.height, seed), options));
      }
    }
  }
  std::string Path(const Source& s) const { return photos_ / (std::string(s.name) + ".jpg"); }
  std::string Output(const Source& s, int divisor) const {
    return photos_ / (std::string(s.name) + "~DIV_" + std::to_string(divisor) + ".jpg");
  }
  test::Program::Result Divide(int divisor, const std::string& mask, const std::vector<std::string>& env = {},
                               const std::string& cwd = "") {
    return program_.Run({"div_" + std::to_string(divisor), mask, std::to_string(kQuality)},
                        cwd.empty() ? photos_.Path() : cwd, env);
  }

  test::Program program_;
  test::TempDir photos_;
  test::TempDir work_;
};

TEST_F(SmoothDownscaleTest, OutputsAreTheScaledDecodeCutToTheNearestPixelSize) {
  test::WriteFileText(program_.SettingsPath(), kSmooth);
  for (const int divisor : {2, 4, 8, 16}) {
    SCOPED_TRACE(divisor);
    const auto r = Divide(divisor, "*.jpg", {"PLORIX_JOBS=1"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const Source& s : kSources) {
      SCOPED_TRACE(s.name);
      const Bytes ours = test::ReadFileBytes(Output(s, divisor));
      EXPECT_EQ(ours, Reference(Path(s), s, divisor, work_));
      const test::Image decoded = test::DecodeJpeg(ours);
      EXPECT_EQ(decoded.width, RoundedQuotient(s.width, divisor));
      EXPECT_EQ(decoded.height, RoundedQuotient(s.height, divisor));
      // The next run's mask takes sources only.
      if (divisor != 16) std::remove(Output(s, divisor).c_str());
    }
  }
  // Image threads side by side give the same bytes.
  const std::vector<Bytes> sequential = [&] {
    std::vector<Bytes> outputs;
    for (const Source& s : kSources) outputs.push_back(test::ReadFileBytes(Output(s, 16)));
    return outputs;
  }();
  test::WriteFileText(program_.SettingsPath(), std::string(kSmooth) + "YesOverwrite=1\r\n");
  ASSERT_EQ(Divide(16, "*.jpg", {"PLORIX_JOBS=2"}).exitStatus, 0);
  for (std::size_t i = 0; i < kSources.size(); ++i)
    EXPECT_EQ(test::ReadFileBytes(Output(kSources[i], 16)), sequential[i]) << kSources[i].name;
}

// Without the key, or with it at 0 (or not a number), every byte is the
// nearest pixel's as before; the key stays as written and is never added.
TEST_F(SmoothDownscaleTest, WithoutTheKeyOutputsAreUnchanged) {
  const Source& s = kSources[0];
  ASSERT_EQ(Divide(4, s.name + std::string(".jpg")).exitStatus, 0);
  const Bytes nearest = test::ReadFileBytes(Output(s, 4));
  EXPECT_EQ(test::ReadFileText(program_.SettingsPath()).find("Smooth"), std::string::npos);
  for (const std::string value : {"0", "yes", "1"}) {
    SCOPED_TRACE(value);
    test::WriteFileText(program_.SettingsPath(), "[SAVE]\r\nYesSmoothDownscale=" + value + "\r\nYesOverwrite=1\r\n");
    ASSERT_EQ(Divide(4, s.name + std::string(".jpg")).exitStatus, 0);
    const Bytes out = test::ReadFileBytes(Output(s, 4));
    if (value == "1")
      EXPECT_NE(out, nearest);
    else
      EXPECT_EQ(out, nearest);
    const std::string kept = value == "1" ? "1" : "0";
    EXPECT_EQ(test::IniValue(test::ReadFileText(program_.SettingsPath()), "SAVE", "YesSmoothDownscale"), kept);
  }
}

// A picture too small for the divisor is refused with the same lines, the
// same status and no output, with the key as without it.
TEST_F(SmoothDownscaleTest, TooSmallPicturesAreRefusedAsWithoutTheKey) {
  struct Case {
    int divisor, width, height;
    bool gray;
  };
  for (const Case c : {Case{16, 16, 40, false}, Case{8, 40, 8, false}, Case{2, 2, 5, true}, Case{16, 300, 9, true}}) {
    SCOPED_TRACE(std::to_string(c.divisor) + ": " + std::to_string(c.width) + " x " + std::to_string(c.height));
    const test::TempDir dir;
    const std::string path = dir / "small.jpg";
    test::WriteFileBytes(path, c.gray ? test::EncodeJpeg(test::GrayLike(c.width, c.height))
                                      : test::EncodeJpeg(test::PhotoLike(c.width, c.height)));
    test::WriteFileText(program_.SettingsPath(), "");
    const auto plain = Divide(c.divisor, "small.jpg", {}, dir.Path());
    test::WriteFileText(program_.SettingsPath(), kSmooth);
    const auto smooth = Divide(c.divisor, "small.jpg", {}, dir.Path());
    EXPECT_EQ(smooth.exitStatus, plain.exitStatus);
    EXPECT_EQ(smooth.out, plain.out);
    EXPECT_EQ(smooth.err, plain.err);
    EXPECT_NE(smooth.err.find("cannot be divided by " + std::to_string(c.divisor)), std::string::npos) << smooth.err;
    EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"small.jpg"});
  }
}

}  // namespace
}  // namespace plorix
