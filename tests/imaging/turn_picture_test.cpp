// The quarter turns as the program makes them: the operation table's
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
using test::PixelAt;

// The turn the operation table holds for rot_<angle>; no turn for 0.
PictureTurn TurnOf(int angle) {
  if (angle == 0) return PictureTurn();
  const OperationInfo* op = FindOperation("ROT_" + std::to_string(angle));
  EXPECT_NE(op, nullptr) << angle;
  return op ? op->transform.turn : PictureTurn();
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

}  // namespace
}  // namespace plorix
