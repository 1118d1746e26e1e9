#include "imaging/rotate.h"

#include <gtest/gtest.h>

#include "codec/jpeg_image.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "runtime/exceptions.h"
#include "support/models/whole_turn.h"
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

// Larger than one tile in both directions, odd and unequal sides, and widths
// whose rows carry padding: the tiled copy must equal the plain mapping.
TEST(Rotate, EqualsThePlainMappingBeyondOneTile) {
  const int w = 77, h = 45;
  const TBitmap source = test::Labelled(w, h);
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    TBitmap r = Rotate90(angle, source);
    const bool sideways = angle == 90 || angle == 270;
    ASSERT_EQ(r.Width(), sideways ? h : w);
    ASSERT_EQ(r.Height(), sideways ? w : h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int tx = x, ty = y;
        if (angle == 90) tx = y, ty = w - 1 - x;
        if (angle == 180) tx = w - 1 - x, ty = h - 1 - y;
        if (angle == 270) tx = h - 1 - y, ty = x;
        ASSERT_EQ(PixelAt(r, tx, ty), Label(x, y)) << x << "," << y;
      }
    EXPECT_TRUE(test::PaddingClear(r));
  }
  EXPECT_TRUE(test::SamePixels(source, test::Labelled(w, h))) << "the source is only read";
}

// RotateBitmap may turn in place where the size stays; the pixels must be
// those Rotate90 builds, for odd and even heights, single rows and columns.
TEST(Rotate, InPlaceAndBuiltResultsAgree) {
  struct Size {
    int w, h;
  };
  for (Size s : {Size{77, 45}, Size{6, 4}, Size{5, 1}, Size{1, 5}, Size{1, 1}})
    for (int angle : {0, 90, 180, 270}) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " " << angle);
      TBitmap b = test::Labelled(s.w, s.h);
      ASSERT_TRUE(RotateBitmap(angle, &b));
      EXPECT_TRUE(test::SamePixels(b, Rotate90(angle, test::Labelled(s.w, s.h))));
      EXPECT_TRUE(test::PaddingClear(b));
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
  for (int angle : {45, 360, -90, 1, -180, 450}) {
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

TEST(Rotate, EightBitIsRefusedBeforeTheAngleIsLookedAt) {
  const TBitmap gray = test::GrayIndexed(3, 2);
  for (int angle : {0, 90, 180, 270, 45, -90})
    EXPECT_EQ(test::MessageOf<EBitmapError>([&] { (void)Rotate90(angle, gray); }), "Can Rotate90 only 24-bit bitmap")
        << angle;
  TBitmap b;
  b.Assign(gray);
  EXPECT_EQ(test::MessageOf<EBitmapError>([&] { RotateBitmap(90, &b); }), "Can Rotate90 only 24-bit bitmap");
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit) << "nothing converts it";
}

TEST(Rotate, Rotate90RefusesNegativeAndUnevenAngles) {
  const TBitmap f = test::LetterF();
  for (int angle : {-90, 45, 1, -1})
    EXPECT_EQ(test::MessageOf<EBitmapError>([&] { (void)Rotate90(angle, f); }),
              "Rotate90:  Angle not positive multiple of 90 degrees")
        << angle;
  EXPECT_TRUE(test::SamePixels(Rotate90(360, f), f));
  EXPECT_TRUE(test::SamePixels(Rotate90(450, f), Rotate90(90, f)));
}

}  // namespace
}  // namespace plorix
