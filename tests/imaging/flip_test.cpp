#include "imaging/flip.h"

#include <gtest/gtest.h>

#include "pixels.h"
#include "pixels/bitmap.h"

namespace plorix {
namespace {

using test::Label;
using test::PixelAt;

TEST(FlipBitmap, RowsOfFourAndFiveAreReversed) {
  TBitmap four = test::FromRows({"ABCD"});
  ASSERT_TRUE(FlipBitmap(&four, true));
  EXPECT_EQ(test::ToRows(four), (std::vector<std::string>{"DCBA"}));
  TBitmap five = test::FromRows({"ABCDE"});
  ASSERT_TRUE(FlipBitmap(&five, true));
  EXPECT_EQ(test::ToRows(five), (std::vector<std::string>{"EDCBA"}));
}

TEST(FlipBitmap, RowOrderOfThreeAndFourRowsIsReversed) {
  TBitmap three = test::FromRows({"AA", "BB", "CC"});
  ASSERT_TRUE(FlipBitmap(&three, false));
  EXPECT_EQ(test::ToRows(three), (std::vector<std::string>{"CC", "BB", "AA"}));
  TBitmap four = test::FromRows({"A", "B", "C", "D"});
  ASSERT_TRUE(FlipBitmap(&four, false));
  EXPECT_EQ(test::ToRows(four), (std::vector<std::string>{"D", "C", "B", "A"}));
}

// Every size class: even and odd widths and heights, one pixel wide, one
// row high, a single pixel; widths whose rows carry padding.
TEST(FlipBitmap, FollowsTheMappingForEverySizeClass) {
  struct Size {
    int w, h;
  };
  for (Size s :
       {Size{1, 1}, Size{1, 4}, Size{1, 5}, Size{4, 1}, Size{5, 1}, Size{4, 3}, Size{5, 4}, Size{7, 7}, Size{6, 5}}) {
    for (bool horizontal : {true, false}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << (horizontal ? " horizontal" : " vertical"));
      TBitmap b = test::Labelled(s.w, s.h);
      ASSERT_TRUE(FlipBitmap(&b, horizontal));
      ASSERT_EQ(b.Width(), s.w);
      ASSERT_EQ(b.Height(), s.h);
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          ASSERT_EQ(PixelAt(b, x, y), horizontal ? Label(s.w - 1 - x, y) : Label(x, s.h - 1 - y)) << x << "," << y;
      EXPECT_TRUE(test::PaddingClear(b));
    }
  }
}

TEST(FlipBitmap, TwoFlipsInEachDirectionRestoreTheLetterF) {
  const TBitmap f = test::LetterF();
  TBitmap b;
  b.Assign(f);
  for (bool horizontal : {true, false, true, false}) ASSERT_TRUE(FlipBitmap(&b, horizontal));
  EXPECT_TRUE(test::SamePixels(b, f));
  ASSERT_TRUE(FlipBitmap(&b, true));
  EXPECT_EQ(test::ToRows(b), (std::vector<std::string>{"BRRRRR", "BBBBBR", "BBRRRR", "BBBBBR", "BBBBBR"}));
}

TEST(FlipBitmap, GrayscaleIsBroughtToTwentyFourBitsFirst) {
  for (bool horizontal : {true, false}) {
    const TBitmap gray = test::GrayIndexed(5, 3);
    TBitmap b;
    b.Assign(gray);
    ASSERT_TRUE(FlipBitmap(&b, horizontal));
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const int sx = horizontal ? 4 - x : x;
        const int sy = horizontal ? y : 2 - y;
        const TColorEntry& c = gray.Palette()[gray.ScanLine(sy)[sx]];
        EXPECT_EQ(PixelAt(b, x, y), (test::Pixel{c.blue, c.green, c.red})) << x << "," << y;
      }
  }
}

TEST(FlipBitmap, NoBitmapIsRefusedAndAnEmptyOneIsLeftAlone) {
  EXPECT_FALSE(FlipBitmap(nullptr, true));
  EXPECT_FALSE(FlipJPG(nullptr, false));
  TBitmap empty;
  EXPECT_TRUE(FlipBitmap(&empty, true));
  EXPECT_TRUE(FlipBitmap(&empty, false));
  EXPECT_TRUE(empty.Empty());
}

}  // namespace
}  // namespace plorix
