// The flips as the program makes them: the operation table's transforms
// carried out by TurnPicture, held to the plain coordinate mapping.
#include <gtest/gtest.h>

#include "driver/operations.h"
#include "imaging/transform.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "pixels/orientation.h"

namespace plorix {
namespace {

using test::Label;
using test::PixelAt;

// The transform the operation table holds for flip_horz or flip_vert.
Transform FlipOf(bool horizontal) {
  // The lookup gets the upper-case spelling. EXPECT_NE records a failure but does not return, so
  // the null test below is still needed before op is read.
  const OperationInfo* op = FindOperation(horizontal ? "FLIP_HORZ" : "FLIP_VERT");
  EXPECT_NE(op, nullptr);
  return op ? op->transform : Transform();
}

void Flip(TBitmap& bitmap, bool horizontal) { TurnPicture(FlipOf(horizontal).turn, bitmap); }

// An even row swaps all its pixels in pairs; an odd one keeps its middle, so C stays at column 2
// of ABCDE.
TEST(Flip, RowsOfFourAndFiveAreReversed) {
  TBitmap four = test::FromRows({"ABCD"});
  Flip(four, true);
  EXPECT_EQ(test::ToRows(four), (std::vector<std::string>{"DCBA"}));
  TBitmap five = test::FromRows({"ABCDE"});
  Flip(five, true);
  EXPECT_EQ(test::ToRows(five), (std::vector<std::string>{"EDCBA"}));
}

// The same parity check for rows: with three, BB stays in the middle; with four, no row keeps its
// place.
TEST(Flip, RowOrderOfThreeAndFourRowsIsReversed) {
  TBitmap three = test::FromRows({"AA", "BB", "CC"});
  Flip(three, false);
  EXPECT_EQ(test::ToRows(three), (std::vector<std::string>{"CC", "BB", "AA"}));
  TBitmap four = test::FromRows({"A", "B", "C", "D"});
  Flip(four, false);
  EXPECT_EQ(test::ToRows(four), (std::vector<std::string>{"D", "C", "B", "A"}));
}

// Every size class: even and odd widths and heights, one pixel wide, one
// row high, a single pixel; widths whose rows carry padding.
TEST(Flip, FollowsTheMappingForEverySizeClass) {
  struct Size {
    int w, h;
  };
  for (Size s :
       {Size{1, 1}, Size{1, 4}, Size{1, 5}, Size{4, 1}, Size{5, 1}, Size{4, 3}, Size{5, 4}, Size{7, 7}, Size{6, 5}}) {
    for (bool horizontal : {true, false}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << (horizontal ? " horizontal" : " vertical"));
      TBitmap b = test::Labelled(s.w, s.h);
      Flip(b, horizontal);
      ASSERT_EQ(b.Width(), s.w);
      ASSERT_EQ(b.Height(), s.h);
      // In the 4 x 3 case a horizontal flip shows source column 3 at column 0, and a vertical one
      // shows source row 2 at row 0. The other coordinate must not change.
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
          ASSERT_EQ(PixelAt(b, x, y), horizontal ? Label(s.w - 1 - x, y) : Label(x, s.h - 1 - y)) << x << "," << y;
      EXPECT_TRUE(test::PaddingClear(b));
    }
  }
}

TEST(Flip, TwoFlipsInEachDirectionRestoreTheLetterF) {
  const TBitmap f = test::LetterF();
  TBitmap b;
  b.Assign(f);
  // The directions alternate, so the flips must also combine correctly across axes, not just
  // cancel when repeated back to back.
  for (bool horizontal : {true, false, true, false}) Flip(b, horizontal);
  EXPECT_TRUE(test::SamePixels(b, f));
  // One more flip must visibly change the picture; flips that did nothing would pass the
  // comparison above.
  Flip(b, true);
  EXPECT_EQ(test::ToRows(b), (std::vector<std::string>{"BRRRRR", "BBBBBR", "BBRRRR", "BBBBBR", "BBBBBR"}));
}

TEST(Flip, GrayscaleIsBroughtToTwentyFourBitsFirst) {
  for (bool horizontal : {true, false}) {
    const TBitmap gray = test::GrayIndexed(5, 3);
    TBitmap b;
    b.Assign(gray);
    Flip(b, horizontal);
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // Expected colours come from the untouched gray original: its index at the mirrored
        // position, looked up in its table. Horizontally, result (0, 0) reads source (4, 0).
        const int sx = horizontal ? 4 - x : x;
        const int sy = horizontal ? y : 2 - y;
        const TColorEntry& c = gray.Palette()[gray.ScanLine(sy)[sx]];
        EXPECT_EQ(PixelAt(b, x, y), (test::Pixel{c.blue, c.green, c.red})) << x << "," << y;
      }
  }
}

TEST(Flip, NoImageIsRefusedAndAnEmptyBitmapIsLeftAlone) {
  // A null image is answered with false, not an exception.
  EXPECT_FALSE(TransformJPG(FlipOf(true), nullptr));
  EXPECT_FALSE(TransformJPG(FlipOf(false), nullptr));
  TBitmap empty;
  // With no rows or columns to move, the turn must neither fail nor give the bitmap a size.
  Flip(empty, true);
  Flip(empty, false);
  EXPECT_TRUE(empty.Empty());
}

}  // namespace
}  // namespace plorix
