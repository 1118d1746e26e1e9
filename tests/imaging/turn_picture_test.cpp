// The flips and turns as the program makes them: the operation table's
// transforms carried out by TurnPicture, held to the plain coordinate mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "driver/operations.h"
#include "imaging/transform.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "pixels/orientation.h"
#include "pixels/rows.h"
#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using Rows = std::vector<std::string>;
using test::Label;
using test::OperationTransform;
using test::PixelAt;

// ---- the flips ----------------------------------------------------------------

// The transform the operation table holds for flip_horz or flip_vert.
Transform FlipOf(bool horizontal) { return OperationTransform(horizontal ? "flip_horz" : "flip_vert"); }

void Flip(TBitmap& bitmap, bool horizontal) { TurnPicture(FlipOf(horizontal).turn, bitmap); }

TEST(Flip, RowsOfFourAndFiveAreReversed) {
  TBitmap four = test::FromRows({"ABCD"});
  Flip(four, true);
  EXPECT_EQ(test::ToRows(four), (std::vector<std::string>{"DCBA"}));
  TBitmap five = test::FromRows({"ABCDE"});
  Flip(five, true);
  EXPECT_EQ(test::ToRows(five), (std::vector<std::string>{"EDCBA"}));
}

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
  for (bool horizontal : {true, false, true, false}) Flip(b, horizontal);
  EXPECT_TRUE(test::SamePixels(b, f));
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
        const int sx = horizontal ? 4 - x : x;
        const int sy = horizontal ? y : 2 - y;
        const TColorEntry& c = gray.Palette()[gray.ScanLine(sy)[sx]];
        EXPECT_EQ(PixelAt(b, x, y), (test::Pixel{c.blue, c.green, c.red})) << x << "," << y;
      }
  }
}

TEST(Flip, NoImageIsRefusedAndAnEmptyBitmapIsLeftAlone) {
  EXPECT_FALSE(TransformJPG(FlipOf(true), nullptr));
  EXPECT_FALSE(TransformJPG(FlipOf(false), nullptr));
  TBitmap empty;
  Flip(empty, true);
  Flip(empty, false);
  EXPECT_TRUE(empty.Empty());
}

// ---- the quarter and half turns -------------------------------------------------

// The turn the operation table holds for rot_<angle>; no turn for 0.
PictureTurn TurnOf(int angle) {
  if (angle == 0) return PictureTurn();
  return OperationTransform("rot_" + std::to_string(angle)).turn;
}

void Turn(int angle, TBitmap& bitmap) { TurnPicture(TurnOf(angle), bitmap); }

TEST(Rotate, ThreeByTwoGivesTheTableForEveryAngle) {
  struct Case {
    int angle;
    Rows rows;
  };
  for (const Case& c : {Case{0, {"ABC", "DEF"}}, Case{90, {"CF", "BE", "AD"}}, Case{180, {"FED", "CBA"}},
                        Case{270, {"DA", "EB", "FC"}}}) {
    TBitmap b = test::FromRows({"ABC", "DEF"});
    Turn(c.angle, b);
    EXPECT_EQ(test::ToRows(b), c.rows) << c.angle;
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  }
}

// The source pixel that target pixel (x, y) of a turn by `angle` shows.
std::pair<int, int> TurnedFrom(int angle, int w, int h, int x, int y) {
  switch (angle) {
    case 90: return {w - 1 - y, x};
    case 180: return {w - 1 - x, h - 1 - y};
    case 270: return {y, h - 1 - x};
    default: return {x, y};
  }
}

// Larger than one tile in one and in both directions, odd and unequal sides,
// widths whose rows carry padding, single rows and columns: the turned
// pixels, read in bands as the encoder reads them or laid out whole, are the
// plain mapping. The turn is made on a copy, which leaves the original as it was.
TEST(Rotate, EqualsThePlainMappingReadInBandsOrLaidOut) {
  struct Size {
    int w, h;
  };
  for (Size s : {Size{77, 45}, Size{130, 67}, Size{6, 4}, Size{5, 1}, Size{1, 5}, Size{1, 1}})
    for (int angle : {0, 90, 180, 270}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " " << angle);
      const TBitmap source = test::Labelled(s.w, s.h);
      TBitmap b;
      b.Assign(source);
      Turn(angle, b);
      const bool sideways = angle == 90 || angle == 270;
      ASSERT_EQ(b.Width(), sideways ? s.h : s.w);
      ASSERT_EQ(b.Height(), sideways ? s.w : s.h);
      {
        TBitmapRows rows(b);
        for (int y = 0; rows.RowsLeft() > 0;) {
          const int n = std::min(rows.RowsLeft(), TBitmapRows::kBandRows);
          const std::uint8_t* const* band = rows.Next(n);
          for (int k = 0; k < n; ++k, ++y)
            for (int x = 0; x < b.Width(); ++x) {
              const auto [sx, sy] = TurnedFrom(angle, s.w, s.h, x, y);
              const std::uint8_t* p = band[k] + 3 * x;
              ASSERT_EQ((test::Pixel{p[0], p[1], p[2]}), Label(sx, sy)) << "band row " << y << ", " << x;
            }
        }
      }
      b.LayOut();
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
          const auto [sx, sy] = TurnedFrom(angle, s.w, s.h, x, y);
          ASSERT_EQ(PixelAt(b, x, y), Label(sx, sy)) << x << "," << y;
        }
      EXPECT_TRUE(test::PaddingClear(b));
      EXPECT_TRUE(test::SamePixels(source, test::Labelled(s.w, s.h))) << "the original is only read";
    }
}

TEST(Rotate, OnePixelIsUnchangedByEveryAngle) {
  for (int angle : {0, 90, 180, 270}) {
    TBitmap b = test::FromRows({"Q"});
    Turn(angle, b);
    EXPECT_EQ(test::ToRows(b), Rows{"Q"}) << angle;
  }
}

TEST(Rotate, QuarterTurnsComposeToIdentity) {
  const TBitmap f = test::LetterF();
  TBitmap b;
  b.Assign(f);
  for (int i = 0; i < 4; ++i) Turn(90, b);
  EXPECT_TRUE(test::SamePixels(b, f));
  struct Pair {
    int angle, inverse;
  };
  for (Pair p : {Pair{90, 270}, Pair{180, 180}, Pair{270, 90}}) {
    Turn(p.angle, b);
    EXPECT_FALSE(test::SamePixels(b, f)) << p.angle;
    Turn(p.inverse, b);
    EXPECT_TRUE(test::SamePixels(b, f)) << p.angle;
  }
}

// The table holds turns, not angles: no other angle can be asked for. An
// image that cannot be decoded fails when the turn needs its pixels; no
// image is refused.
TEST(Rotate, DecodeErrorsPassThroughAndNoImageIsRefused) {
  for (int angle : {90, 180, 270}) {
    TJPEGImage undecodable;
    undecodable.LoadFromBytes({});
    EXPECT_THROW(TransformJPG({TurnOf(angle)}, &undecodable), EJPEG) << angle;
    EXPECT_FALSE(TransformJPG({TurnOf(angle)}, nullptr)) << angle;
  }
}

// An 8-bit bitmap is refused by every turn, no turn included, and nothing
// converts it.
TEST(Rotate, EightBitIsRefusedAtEveryAngle) {
  const TBitmap gray = test::GrayIndexed(3, 2);
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    TBitmap b;
    b.Assign(gray);
    EXPECT_EQ(test::MessageOf<EBitmapError>([&] { Turn(angle, b); }), "Can Rotate90 only 24-bit bitmap");
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit) << "nothing converts it";
    ASSERT_FALSE(b.Deferred());
    EXPECT_EQ(std::vector<std::uint8_t>(b.Bits(), b.Bits() + b.ByteSize()),
              std::vector<std::uint8_t>(gray.Bits(), gray.Bits() + gray.ByteSize()));
  }
}

// A grayscale picture is turned as a plane of 8-bit indices, yet lands where
// its 24-bit copy's pixels do: for every turn, on sides within one tile and
// across its edges, it stays 8-bit with its colour table and shows the same
// picture.
TEST(Rotate, AnEightBitBitmapTurnsAsItsTwentyFourBitCopyDoes) {
  struct Size {
    int w, h;
  };
  for (Size s : {Size{5, 3}, Size{67, 130}, Size{1, 7}}) {
    TBitmap gray = test::GrayIndexed(s.w, s.h, 251);
    // No two neighbours and no mirror image of the plane agree.
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) gray.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 131 + y * 71 + x * y) % 251);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " turn of orientation " << orientation);
      const PictureTurn turn = PictureTurn::ToUpright(orientation);
      TBitmap eight;
      eight.Assign(gray);
      TurnBitmap(eight, turn);
      TBitmap wide;
      wide.AssignAs24Bit(gray);
      TurnBitmap(wide, turn);
      ASSERT_EQ(eight.PixelFormat(), TPixelFormat::pf8bit);
      EXPECT_TRUE(eight.Palette() == gray.Palette());
      TBitmap shown;
      shown.AssignAs24Bit(eight);
      EXPECT_TRUE(test::SamePixels(shown, wide));
    }
  }
}

}  // namespace
}  // namespace plorix
