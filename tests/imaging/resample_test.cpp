// The fitted size, the scaled decode chosen for it, and the Lanczos3
// resampler held to a plain double-precision model of the same kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/resample.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "pixels/orientation.h"

namespace plorix {
namespace {

TEST(FitWithin, SizesAreTheLargestWithinTheBoxRoundedToNearest) {
  struct Case {
    PictureSize size;
    FitBox box;
    PictureSize fitted;
  };
  const Case cases[] = {
      {{6000, 4000}, {1920, 1920}, {1920, 1280}},  // landscape by its width
      {{4000, 6000}, {1920, 1920}, {1280, 1920}},  // portrait by its height
      {{5000, 5000}, {1920, 1920}, {1920, 1920}},  // square
      {{6000, 4000}, {1920, 1080}, {1620, 1080}},  // a wide box held by its height
      {{6000, 2000}, {1920, 1080}, {1920, 640}},   // a wider photo held by its width
      {{4032, 3024}, {1000, 1000}, {1000, 750}},
      {{4608, 1976}, {1920, 1920}, {1920, 823}},  // 823.33
      {{1001, 999}, {500, 500}, {500, 499}},      // 498.9
      {{999, 1001}, {500, 500}, {499, 500}},
      {{301, 201}, {100, 100}, {100, 67}},  // 66.78
      {{300, 201}, {100, 100}, {100, 67}},  // 67 exactly
      {{200, 101}, {100, 100}, {100, 51}},  // 50.5: halves go up
      {{5000, 3}, {10, 10}, {10, 1}},       // 0.006 is never below 1
      {{3, 5000}, {10, 10}, {1, 10}},
      {{640, 480}, {1, 1}, {1, 1}},              // a box of one pixel
      {{640, 480}, {640, 480}, {640, 480}},      // exactly the box
      {{640, 480}, {1920, 1920}, {640, 480}},    // within: never enlarged
      {{640, 480}, {65500, 65500}, {640, 480}},  // the largest box
      {{641, 480}, {640, 640}, {640, 479}},      // 479.25
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height) + " in " +
                 std::to_string(c.box.width) + " x " + std::to_string(c.box.height));
    EXPECT_EQ(FitWithin(c.size, c.box), c.fitted);
  }
}

TEST(FitDecodeEighths, TheFewestEighthsThatLeaveTwiceTheTarget) {
  struct Case {
    PictureSize stored, target;
    int eighths;
  };
  const Case cases[] = {
      {{6000, 4000}, {1920, 1280}, 6},  // 4500 x 3000; 5/8 gives 3750, short of 3840
      {{6000, 4000}, {200, 133}, 1},    // 750 x 500
      {{6000, 4000}, {3000, 2000}, 8},  // no reduced decode leaves twice
      {{6000, 4000}, {2999, 1999}, 8},  // 7/8: 5250, short of 5998
      {{1000, 1000}, {250, 250}, 4},    // exactly twice at 4/8
      {{1000, 1000}, {251, 250}, 5},    // a side one short of twice at 4/8
      {{9, 9}, {1, 1}, 1},              // 1/8 of 9 is 2, rounded up as the library does
      {{15, 15}, {1, 1}, 1},
      {{1, 1}, {1, 1}, 8},  // nothing to reduce
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored.width) + " -> " + std::to_string(c.target.width));
    EXPECT_EQ(FitDecodeEighths(c.stored, c.target), c.eighths);
  }
}

// ---- the resampler against a model ---------------------------------------

double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); }

// The weights of output pixel i of n made from m source pixels, straight from
// the definition: every source pixel j, kernel L((j - c) / widen), those
// outside the support zero, the rest normalised.
std::vector<double> ModelWeights(int i, int m, int n) {
  const double scale = static_cast<double>(m) / n;
  const double widen = std::max(1.0, scale);
  const double centre = (i + 0.5) * scale - 0.5;
  std::vector<double> w(static_cast<std::size_t>(m), 0.0);
  double sum = 0.0;
  for (int j = 0; j < m; ++j) {
    const double x = (j - centre) / widen;
    if (std::abs(x) < 3.0) w[static_cast<std::size_t>(j)] = Sinc(x) * Sinc(x / 3.0);
    sum += w[static_cast<std::size_t>(j)];
  }
  for (double& v : w) v /= sum;
  return w;
}

double ToLinear(double v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double FromLinear(double l) {
  l = std::clamp(l, 0.0, 1.0);
  return 255.0 * (l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055);
}

// Output value (x, y, channel) in double precision, unrounded.
double Model(const TBitmap& source, int width, int height, bool linear, int x, int y, int c) {
  const std::vector<double> across = ModelWeights(x, source.Width(), width);
  const std::vector<double> down = ModelWeights(y, source.Height(), height);
  double v = 0.0;
  for (int sy = 0; sy < source.Height(); ++sy)
    for (int sx = 0; sx < source.Width(); ++sx) {
      const double s = source.ScanLine(sy)[3 * sx + c];
      v += across[static_cast<std::size_t>(sx)] * down[static_cast<std::size_t>(sy)] * (linear ? ToLinear(s) : s);
    }
  return linear ? FromLinear(v) : std::clamp(v, 0.0, 255.0);
}

// A picture with edges and fine detail: ringing and misplaced taps show.
TBitmap Detailed(int width, int height) {
  TBitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto edge = static_cast<std::uint8_t>(x < width / 3 ? 20 : 235);
      const auto checker = static_cast<std::uint8_t>((x + y) % 2 ? 250 : 5);
      const auto ramp = static_cast<std::uint8_t>((x * 37 + y * 91) % 256);
      test::SetPixel(b, x, y, {edge, checker, ramp});
    }
  return b;
}

// Float arithmetic and the table back from light stay within one level of
// the exact value; anything wrong in the taps, their centres, the
// normalisation or the edges is many levels off.
TEST(ResampleBitmap, PixelsAreTheLanczos3ModelWithinOneLevel) {
  struct Case {
    int sw, sh, w, h;
  };
  const Case cases[] = {
      {37, 23, 10, 7},   // odd factors both ways
      {64, 16, 13, 16},  // one side kept
      {40, 30, 20, 15},  // exactly half
      {9, 5, 1, 1},      // a single pixel
      {17, 50, 5, 3},    // tall, heavily reduced
      {30, 4, 7, 2},     // fewer rows than the kernel is tall
  };
  for (const bool linear : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.sw) + " x " + std::to_string(c.sh) + " -> " + std::to_string(c.w) + " x " +
                   std::to_string(c.h) + (linear ? " in light" : " as stored"));
      const TBitmap source = Detailed(c.sw, c.sh);
      const TBitmap out = ResampleBitmap(source, c.w, c.h, linear);
      ASSERT_EQ(out.Width(), c.w);
      ASSERT_EQ(out.Height(), c.h);
      int worst = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const double model = Model(source, c.w, c.h, linear, x, y, ch);
            const int got = out.ScanLine(y)[3 * x + ch];
            worst = std::max(worst, static_cast<int>(std::ceil(std::abs(got - model) - 0.5)));
          }
      EXPECT_LE(worst, 1);
    }
  }
}

// At its own size the kernel falls on whole pixels, where it is 1 and 0:
// every pixel comes through exactly, in light and as stored.
TEST(ResampleBitmap, AtItsOwnSizeEveryPixelComesThroughUnchanged) {
  const TBitmap source = test::Labelled(23, 11);
  for (const bool linear : {false, true}) {
    const TBitmap out = ResampleBitmap(source, 23, 11, linear);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 23; ++x) ASSERT_EQ(test::PixelAt(out, x, y), test::Label(x, y)) << x << ", " << y;
  }
}

// A flat picture stays flat: the weights sum to one at the edges too.
TEST(ResampleBitmap, FlatPicturesStayFlat) {
  TBitmap source;
  source.SetSize(101, 67);
  for (int y = 0; y < 67; ++y)
    for (int x = 0; x < 101; ++x) test::SetPixel(source, x, y, {12, 128, 250});
  const TBitmap out = ResampleBitmap(source, 17, 9, true);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) ASSERT_EQ(test::PixelAt(out, x, y), (test::Pixel{12, 128, 250}));
}

}  // namespace
}  // namespace plorix
