/*
 * Checks two reductions that overwrite their argument: DownscaleBitmap divides both sides by a
 * real factor and keeps single source pixels, while HalveBitmap takes the mean of 2 x 2 blocks.
 * Labelled bitmaps carry their coordinates in their colours, so a result pixel tells where it came
 * from and expected values follow from arithmetic. A refused call must return false and leave
 * size, format and pixels alone.
 */
#include "imaging/downscale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pixels.h"
#include "pixels/bitmap.h"

namespace plorix {
namespace {

using test::Label;
using test::PixelAt;

// The source pixels named for each case, by column and by row.
TEST(DownscaleBitmap, PicksTheNamedSourcePixels) {
  // The lists also fix the expected size. For 5 x 7 at 2, 2.5 goes to 2 and 3.5 goes to 4, hence
  // two columns and four rows.
  struct Case {
    int w, h;
    double factor;
    std::vector<int> columns, rows;
  };
  for (const Case& c :
       {Case{3, 3, 2.0, {0, 2}, {0, 2}}, Case{5, 7, 2.0, {0, 2}, {0, 2, 4, 6}}, Case{10, 10, 4.0, {0, 4}, {0, 4}},
        Case{17, 100, 16.0, {0}, {0, 16, 32, 48, 64, 80}}, Case{11, 9, 2.0, {0, 2, 4, 6, 8, 10}, {0, 2, 4, 6}},
        // A factor of exactly 1 passes and copies.
        Case{3, 2, 1.0, {0, 1, 2}, {0, 1}}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " / " << c.factor);
    TBitmap b = test::Labelled(c.w, c.h);
    ASSERT_TRUE(DownscaleBitmap(&b, c.factor));
    // Sizes must match before the loops, which index both lists by b's coordinates.
    ASSERT_EQ(b.Width(), static_cast<int>(c.columns.size()));
    ASSERT_EQ(b.Height(), static_cast<int>(c.rows.size()));
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        EXPECT_EQ(PixelAt(b, x, y), Label(c.columns[static_cast<std::size_t>(x)], c.rows[static_cast<std::size_t>(y)]))
            << x << "," << y;
    EXPECT_TRUE(test::PaddingClear(b));
  }
}

// Each length is tried as a width and as a height, so both axes must round alike. Ties go to the
// even neighbour: at factor 4, lengths 6 (1.5) and 10 (2.5) both give 2. The smallest length per
// factor is one above it, since a side equal to the factor is refused.
TEST(DownscaleBitmap, TargetSizesRoundHalfToEven) {
  struct Case {
    double factor;
    int from, to;
  };
  const Case table[] = {{2, 3, 2},   {2, 4, 2},   {2, 5, 2},   {2, 6, 3},  {2, 7, 4},  {2, 8, 4},  {2, 9, 4},
                        {2, 10, 5},  {2, 11, 6},  {4, 5, 1},   {4, 6, 2},  {4, 7, 2},  {4, 10, 2}, {4, 11, 3},
                        {4, 14, 4},  {8, 9, 1},   {8, 11, 1},  {8, 12, 2}, {8, 20, 2}, {8, 28, 4}, {16, 17, 1},
                        {16, 23, 1}, {16, 24, 2}, {16, 40, 2}, {16, 56, 4}};
  for (const Case& c : table) {
    TBitmap wide = test::Labelled(c.from, 60);
    ASSERT_TRUE(DownscaleBitmap(&wide, c.factor)) << c.factor << " " << c.from;
    EXPECT_EQ(wide.Width(), c.to) << c.factor << " " << c.from;
    TBitmap high = test::Labelled(60, c.from);
    ASSERT_TRUE(DownscaleBitmap(&high, c.factor)) << c.factor << " " << c.from;
    EXPECT_EQ(high.Height(), c.to) << c.factor << " " << c.from;
  }
}

// One side no longer than the factor is enough for refusal, as in 16 x 100 at 16. NaN needs its
// own case because every ordered comparison with it is false.
TEST(DownscaleBitmap, RefusesAndLeavesTheBitmapAsItWas) {
  struct Case {
    int w, h;
    double factor;
  };
  for (const Case& c :
       {Case{2, 9, 2.0}, Case{9, 2, 2.0}, Case{100, 16, 16.0}, Case{16, 100, 16.0}, Case{4, 4, 4.0}, Case{9, 9, 0.5},
        Case{9, 9, 0.99999999989}, Case{9, 9, std::numeric_limits<double>::quiet_NaN()},
        Case{9, 9, std::numeric_limits<double>::infinity()}, Case{9, 9, 1e300}}) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " / " << c.factor);
    TBitmap b = test::Labelled(c.w, c.h);
    EXPECT_FALSE(DownscaleBitmap(&b, c.factor));
    EXPECT_TRUE(test::SamePixels(b, test::Labelled(c.w, c.h)));
  }
  EXPECT_FALSE(DownscaleBitmap(nullptr, 2.0));
  EXPECT_FALSE(DownscaleJPG(nullptr, 2.0));
  TBitmap empty;
  EXPECT_FALSE(DownscaleBitmap(&empty, 2.0));
  // Just above the threshold a factor is accepted, and rounds to 1.
  TBitmap b = test::Labelled(3, 3);
  // 3 / 0.9999999999 rounds to 3 and column 2 maps to 1.9999999998, which rounds to 2, so the
  // result is an exact copy.
  EXPECT_TRUE(DownscaleBitmap(&b, 0.9999999999));
  EXPECT_TRUE(test::SamePixels(b, test::Labelled(3, 3)));
}

// Factor 2 keeps even columns and rows, whose sum is even, so every result pixel has the colour of
// (0, 0). Averaging would give gray.
TEST(DownscaleBitmap, CheckerboardComesOutInTheTopLeftColour) {
  for (bool whiteFirst : {true, false}) {
    TBitmap b;
    b.SetSize(9, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 9; ++x) {
        const std::uint8_t v = ((x + y) % 2 == 0) == whiteFirst ? 255 : 0;
        test::SetPixel(b, x, y, {v, v, v});
      }
    ASSERT_TRUE(DownscaleBitmap(&b, 2.0));
    const std::uint8_t v = whiteFirst ? 255 : 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) EXPECT_EQ(PixelAt(b, x, y), (test::Pixel{v, v, v}));
  }
}

TEST(DownscaleBitmap, GrayscaleSourceGivesItsTableColoursAtTwentyFourBits) {
  const TBitmap gray = test::GrayIndexed(9, 5);
  TBitmap b;
  b.Assign(gray);
  ASSERT_TRUE(DownscaleBitmap(&b, 2.0));
  ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The source row holds one index byte per pixel, so the column is not multiplied by 3.
      // Result (3, 1) reads source (6, 2), index 6 + 2 * 2 = 10.
      const TColorEntry& c = gray.Palette()[gray.ScanLine(2 * y)[2 * x]];
      EXPECT_EQ(PixelAt(b, x, y), (test::Pixel{c.blue, c.green, c.red})) << x << "," << y;
    }
}

// Factors that are not powers of two still follow round(x * f) and
// round(W / f), and never read past the source.
TEST(DownscaleBitmap, RealFactorsFollowTheRoundingRule) {
  for (double f : {1.5, 2.5, 3.0, 1.0000001, 7.3}) {
    const int w = 23, h = 11;
    TBitmap b = test::Labelled(w, h);
    ASSERT_TRUE(DownscaleBitmap(&b, f)) << f;
    // nearbyint rounds ties to even in the default rounding mode. At f = 2.5, columns 1 and 3 map
    // to 2.5 and 7.5, giving 2 and 8.
    const auto round = [](long double v) { return static_cast<int>(std::nearbyint(v)); };
    ASSERT_EQ(b.Width(), round(static_cast<long double>(w) / f)) << f;
    ASSERT_EQ(b.Height(), round(static_cast<long double>(h) / f)) << f;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x)
        EXPECT_EQ(PixelAt(b, x, y),
                  Label(round(static_cast<long double>(x) * f), round(static_cast<long double>(y) * f)))
            << f << " " << x << "," << y;
  }
}

// Each pixel the mean of its 2 x 2 block, channel by channel, halves
// rounded up (a truncating mean would give 0 and 0 for the first two).
TEST(HalveBitmap, AveragesEachBlockRoundingHalvesUp) {
  TBitmap b;
  b.SetSize(4, 2);
  test::SetPixel(b, 0, 0, {0, 1, 255});
  test::SetPixel(b, 1, 0, {0, 1, 255});
  test::SetPixel(b, 0, 1, {0, 1, 255});
  test::SetPixel(b, 1, 1, {2, 0, 255});
  test::SetPixel(b, 2, 0, {1, 3, 10});
  test::SetPixel(b, 3, 0, {1, 3, 10});
  test::SetPixel(b, 2, 1, {0, 3, 10});
  test::SetPixel(b, 3, 1, {0, 2, 10});
  HalveBitmap(b);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 1);
  // Blue sums to 2 and (2 + 2) / 4 = 1. Red sums to 1020, more than a byte holds, and must still
  // give 255.
  EXPECT_EQ(PixelAt(b, 0, 0), (test::Pixel{1, 1, 255}));
  EXPECT_EQ(PixelAt(b, 1, 0), (test::Pixel{1, 3, 10}));
  EXPECT_TRUE(test::PaddingClear(b));
}

// A recorded turn is read through: the blocks are those of the picture as
// it is seen, not as it is stored.
TEST(HalveBitmap, ReadsARecordedTurn) {
  TBitmap b = test::Labelled(6, 4);
  b.Transpose();
  b.Reflect(true);
  HalveBitmap(b);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 3);
  // Seen pixel (x, y) is stored pixel (y, 3 - x) of the 6 x 4 picture.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) {
      test::Pixel mean{};
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (const int dy : {0, 1})
          for (const int dx : {0, 1}) sum += Label(2 * y + dy, 3 - (2 * x + dx))[static_cast<std::size_t>(c)];
        // For (0, 0), blue sums to 2 and gives 1; green sums to 3 + 2 + 3 + 2 = 10 and gives 12 /
        // 4 = 3.
        mean[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
      EXPECT_EQ(PixelAt(b, x, y), mean) << x << "," << y;
    }
}

}  // namespace
}  // namespace plorix
