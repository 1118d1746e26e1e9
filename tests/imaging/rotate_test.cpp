#include "imaging/rotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "pixels/rows.h"
#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using Rows = std::vector<std::string>;
using test::Label;
using test::PixelAt;

TEST(Rotate, ThreeByTwoGivesTheTableForEveryAngle) {
  struct Case {
    int angle;
    Rows rows;
  };
  for (const Case& c : {Case{0, {"ABC", "DEF"}}, Case{90, {"CF", "BE", "AD"}}, Case{180, {"FED", "CBA"}},
                        Case{270, {"DA", "EB", "FC"}}}) {
    TBitmap b = test::FromRows({"ABC", "DEF"});
    ASSERT_TRUE(RotateBitmap(c.angle, &b)) << c.angle;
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
      ASSERT_TRUE(RotateBitmap(angle, &b));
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
    ASSERT_TRUE(RotateBitmap(angle, &b));
    EXPECT_EQ(test::ToRows(b), Rows{"Q"}) << angle;
  }
}

TEST(Rotate, QuarterTurnsComposeToIdentity) {
  const TBitmap f = test::LetterF();
  TBitmap b;
  b.Assign(f);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RotateBitmap(90, &b));
  EXPECT_TRUE(test::SamePixels(b, f));
  struct Pair {
    int angle, inverse;
  };
  for (Pair p : {Pair{90, 270}, Pair{180, 180}, Pair{270, 90}}) {
    ASSERT_TRUE(RotateBitmap(p.angle, &b));
    EXPECT_FALSE(test::SamePixels(b, f)) << p.angle;
    ASSERT_TRUE(RotateBitmap(p.inverse, &b));
    EXPECT_TRUE(test::SamePixels(b, f)) << p.angle;
  }
}

TEST(Rotate, AnglesOtherThanTheFourAreRefusedWithoutTouchingAnything) {
  for (int angle : {45, 360, -90, 1, -1, -180, 450}) {
    TBitmap b = test::LetterF();
    EXPECT_FALSE(RotateBitmap(angle, &b)) << angle;
    EXPECT_TRUE(test::SamePixels(b, test::LetterF())) << angle;
    // An object whose decode would fail proves that nothing was decoded.
    TJPEGImage undecodable;
    undecodable.LoadFromBytes({});
    EXPECT_FALSE(RotateJPG(angle, &undecodable)) << angle;
  }
  TJPEGImage undecodable;
  undecodable.LoadFromBytes({});
  EXPECT_THROW(RotateJPG(90, &undecodable), EJPEG);
  EXPECT_FALSE(RotateJPG(90, nullptr));
  EXPECT_FALSE(RotateBitmap(90, nullptr));
  EXPECT_EQ(JPGToBitmap(nullptr), nullptr);
}

// An 8-bit bitmap is refused at every angle the turn admits, and nothing
// converts it; an angle outside the four is refused before the pixels count.
TEST(Rotate, EightBitIsRefusedAtEveryAdmittedAngle) {
  const TBitmap gray = test::GrayIndexed(3, 2);
  for (int angle : {0, 90, 180, 270, 45, -90, 360}) {
    SCOPED_TRACE(angle);
    TBitmap b;
    b.Assign(gray);
    const bool admitted = angle >= 0 && angle < 360 && angle % 90 == 0;
    if (admitted) {
      EXPECT_EQ(test::MessageOf<EBitmapError>([&] { RotateBitmap(angle, &b); }), "Can Rotate90 only 24-bit bitmap");
    } else {
      EXPECT_FALSE(RotateBitmap(angle, &b));
    }
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit) << "nothing converts it";
    ASSERT_FALSE(b.Deferred());
    EXPECT_EQ(std::vector<std::uint8_t>(b.Bits(), b.Bits() + b.ByteSize()),
              std::vector<std::uint8_t>(gray.Bits(), gray.Bits() + gray.ByteSize()));
  }
}

}  // namespace
}  // namespace plorix
