// The transforms on a loaded JPEG object: decode, transform, hand back.
#include <gtest/gtest.h>

#include <string>

#include "codec/jpeg_image.h"
#include "driver/operations.h"
#include "imaging/downscale.h"
#include "imaging/transform.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "runtime/exceptions.h"
#include "support/decoded.h"
#include "support/models/saved_files.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::OperationTransform;
using test::PixelAt;

// Loads small generated JPEGs into a TJPEGImage, runs TransformJPG or DownscaleJPG on it and
// decodes the object again. The expected pixels come from a bitmap decoded before the call, so the
// loss of the first encoding is on both sides and the comparison can be exact. Where a call
// refuses or raises on a readable picture, the saved bytes are held against the loaded ones
// instead.
TEST(RoundTrip, GrayscaleIsFlippedAsTwentyFourBitColour) {
  const test::Bytes bytes = test::EncodeJpeg(test::GrayLike(13, 7));
  for (bool horizontal : {true, false}) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    TBitmap before = test::DecodedBitmap(jpeg);
    ASSERT_EQ(before.PixelFormat(), TPixelFormat::pf8bit);
    before.SetPixelFormat(TPixelFormat::pf24bit);
    ASSERT_TRUE(TransformJPG(OperationTransform(horizontal ? "FLIP_HORZ" : "FLIP_VERT"), &jpeg));
    const TBitmap after = test::DecodedBitmap(jpeg);
    ASSERT_EQ(after.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(after.Width(), 13);
    ASSERT_EQ(after.Height(), 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        const test::Pixel p = PixelAt(after, x, y);
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        EXPECT_EQ(p, horizontal ? PixelAt(before, 12 - x, y) : PixelAt(before, x, 6 - y));
      }
  }
}

// Unlike a flip, a turn does not widen 8-bit pixels first, so a grayscale JPEG ends in
// EBitmapError. The byte comparison after the catch shows that the failed call did not cost the
// object its loaded file.
TEST(RoundTrip, GrayscaleRotationRaisesAndKeepsWhatWasLoaded) {
  const test::Bytes bytes = test::EncodeJpeg(test::GrayLike(8, 8));
  for (const char* code : {"ROT_90", "ROT_180", "ROT_270"}) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    try {
      TransformJPG(OperationTransform(code), &jpeg);
      ADD_FAILURE() << "nothing raised for " << code;
    } catch (const EBitmapError& e) {
      EXPECT_EQ(e.Message(), "Can Rotate90 only 24-bit bitmap");
    }
    EXPECT_EQ(SavedBytes(jpeg), bytes) << "the object still holds the loaded file";
  }
}

TEST(RoundTrip, RotationAndNoTurnOnColour) {
  const test::Bytes bytes = test::EncodeJpeg(test::PhotoLike(21, 10));
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(bytes);
  const TBitmap before = test::DecodedBitmap(jpeg);
  // A default Transform turns nothing, yet the call returns true and drops the stored bytes, so a
  // later save has to encode the pixels again.
  ASSERT_TRUE(TransformJPG(Transform(), &jpeg));
  EXPECT_TRUE(test::SamePixels(test::DecodedBitmap(jpeg), before));
  EXPECT_TRUE(jpeg.StoredBytes().empty()) << "a transform that does nothing still gives a picture to encode";
  ASSERT_TRUE(TransformJPG(OperationTransform("ROT_90"), &jpeg));
  const TBitmap turned = test::DecodedBitmap(jpeg);
  ASSERT_EQ(turned.Width(), 10);
  ASSERT_EQ(turned.Height(), 21);
  // ROT_90 is counter-clockwise: target (x, y) shows source (20 - y, x), so the top right corner
  // lands at (0, 0) and the bottom left one at (9, 20).
  EXPECT_EQ(PixelAt(turned, 0, 0), PixelAt(before, 20, 0));
  EXPECT_EQ(PixelAt(turned, 9, 20), PixelAt(before, 0, 9));
}

TEST(RoundTrip, DownscaleRefusalLeavesTheObjectAndGrayComesOutColour) {
  const test::Bytes narrow = test::EncodeJpeg(test::PhotoLike(2, 40));
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(narrow);
  // Halving a width of 2 would leave a single column; the refusal comes back as false, not as an
  // exception.
  EXPECT_FALSE(DownscaleJPG(&jpeg, 2.0));
  EXPECT_EQ(SavedBytes(jpeg), narrow);

  TJPEGImage gray;
  gray.LoadFromBytes(test::EncodeJpeg(test::GrayLike(9, 9)));
  TBitmap before = test::DecodedBitmap(gray);
  before.SetPixelFormat(TPixelFormat::pf24bit);
  ASSERT_TRUE(DownscaleJPG(&gray, 2.0));
  const TBitmap after = test::DecodedBitmap(gray);
  ASSERT_EQ(after.PixelFormat(), TPixelFormat::pf24bit);
  ASSERT_EQ(after.Width(), 4);
  ASSERT_EQ(after.Height(), 4);
  // Nine halved is cut to 4, and each target pixel is one source pixel, not an average: (3, 3)
  // shows (6, 6), and source row and column 8 are not used.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(after, x, y), PixelAt(before, 2 * x, 2 * y));
}

TEST(RoundTrip, DecodeErrorsPassThroughAndLeaveTheObject) {
  TJPEGImage empty;
  // Loading no bytes does not raise; the error comes once a call needs the pixels.
  empty.LoadFromBytes({});
  EXPECT_THROW(TransformJPG(OperationTransform("FLIP_HORZ"), &empty), EJPEG);
  EXPECT_THROW(DownscaleJPG(&empty, 2.0), EJPEG);
  EXPECT_THROW(TransformJPG(OperationTransform("ROT_180"), &empty), EJPEG);
  TBitmap b;
  EXPECT_THROW(empty.AssignTo(b), EJPEG);
}

}  // namespace
}  // namespace plorix
