// The geometry value against the pixels: what a Transform says of a picture's
// size is what the pixel work makes, for every row of the operation table
// after every turn upright, and turns compose as the pixels do.
#include <gtest/gtest.h>

#include "codec/jpeg_image.h"
#include "driver/operations.h"
#include "imaging/transform.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "pixels/orientation.h"
#include "support/decoded.h"
#include "support/models/whole_turn.h"
#include "support/test_support.h"

namespace plorix {
namespace {

TEST(Transform, EveryOperationSaysTheSizeItMakes) {
  // Odd sides, and sides whose division by 2 to 16 leaves halves.
  const int sizes[][2] = {{37, 23}, {40, 24}, {18, 50}};
  for (const auto& size : sizes) {
    const test::Bytes bytes = test::EncodeJpeg(test::PhotoLike(size[0], size[1], 3));
    for (const OperationInfo& op : Operations()) {
      if (op.output != OperationOutput::Jpeg) continue;
      for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(std::string(op.code) + " after orientation " + std::to_string(orientation) + " of " +
                     std::to_string(size[0]) + " x " + std::to_string(size[1]));
        const Transform upright{PictureTurn::ToUpright(orientation)};
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(bytes);
        jpeg.SetDecodeTurn(upright.turn);
        ASSERT_TRUE(TransformJPG(op.transform, &jpeg));
        const PictureSize said = upright.Then(op.transform).Apply({size[0], size[1]});
        EXPECT_EQ(PictureSize({jpeg.Width(), jpeg.Height()}), said);
      }
    }
  }
}

TEST(Transform, TurnsComposeAsThePixelsDo) {
  const test::Bytes bytes = test::EncodeJpeg(test::PhotoLike(9, 6, 5));
  for (int first = 1; first <= 8; ++first) {
    for (int second = 1; second <= 8; ++second) {
      const PictureTurn a = PictureTurn::ToUpright(first);
      const PictureTurn b = PictureTurn::ToUpright(second);
      TJPEGImage twice;
      twice.LoadFromBytes(bytes);
      twice.SetDecodeTurn(a);
      ASSERT_TRUE(TransformJPG({b}, &twice));
      TJPEGImage once;
      once.LoadFromBytes(bytes);
      once.SetDecodeTurn(a.Then(b));
      EXPECT_TRUE(test::SamePixels(test::DecodedBitmap(twice), test::DecodedBitmap(once)))
          << first << " then " << second;
    }
  }
}

TEST(Transform, QuarterTurnsCountCounterClockwise) {
  EXPECT_EQ(CounterClockwiseQuarters(1), PictureTurn::QuarterCounterClockwise());
  EXPECT_EQ(CounterClockwiseQuarters(2), PictureTurn::Half());
  EXPECT_EQ(CounterClockwiseQuarters(-1), PictureTurn::QuarterClockwise());
  EXPECT_TRUE(CounterClockwiseQuarters(4).Identity());
  EXPECT_TRUE(PictureTurn::MirrorLeftRight().Mirrors());
  EXPECT_TRUE(PictureTurn::Transposition().Mirrors());
  EXPECT_FALSE(PictureTurn::Half().Mirrors());
}

}  // namespace
}  // namespace plorix
