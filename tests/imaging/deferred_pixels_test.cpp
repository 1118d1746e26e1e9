// The transforms on a decoded JPEG object record what they do and the pixels
// are formed only as they are read (rows skipped by the decoder, bands of a
// turned image fed to the encoder). Whatever path the pixels take, they and
// the encoded file must be those of the plain round trip: decode the whole
// picture, transform it pixel by pixel, encode.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "driver/operations.h"
#include "imaging/downscale.h"
#include "imaging/transform.h"
#include "pixels.h"
#include "pixels/bitmap.h"
#include "runtime/exceptions.h"
#include "support/decoded.h"
#include "support/models/saved_files.h"
#include "support/models/whole_turn.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::DecodedBitmap;
using test::OperationTransform;
using test::Pixel;
using test::PixelAt;
using test::SetPixel;

// A plain bitmap of width x height whose pixel (x, y) is `from` at pick(x, y).
template <typename Pick>
TBitmap Built(const TBitmap& from, int width, int height, Pick pick) {
  TBitmap out;
  out.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto [sx, sy] = pick(x, y);
      SetPixel(out, x, y, PixelAt(from, sx, sy));
    }
  return out;
}

// The file the plain round trip writes for `pixels`, with the settings the
// object takes from loading `jpeg`.
test::Bytes EncodedLike(const test::Bytes& jpeg, TBitmap pixels) {
  TJPEGImage image;
  image.SetCompressionQuality(70);
  image.LoadFromBytes(jpeg);
  image.Assign(std::move(pixels));
  return SavedBytes(image);
}

struct Source {
  std::string what;
  test::Bytes jpeg;
};

// Sizes on both sides of the 16-pixel MCU edges, baseline and progressive.
std::vector<Source> Sources() {
  std::vector<Source> sources;
  const int sizes[][2] = {{17, 33}, {32, 16}, {33, 47}, {47, 17}, {65, 49}};
  for (const auto& s : sizes) {
    for (bool progressive : {false, true}) {
      test::JpegOptions options;
      options.progressive = progressive;
      const std::string what =
          std::to_string(s[0]) + "x" + std::to_string(s[1]) + (progressive ? " progressive" : " baseline");
      sources.push_back(
          {what, test::EncodeJpeg(test::PhotoLike(s[0], s[1], static_cast<unsigned>(s[0] * s[1])), options)});
    }
  }
  // Cut inside the data: the missing rows are completed by the decoder, and
  // the rows passed over must be completed as in a whole decode.
  for (bool progressive : {false, true}) {
    test::JpegOptions options;
    options.progressive = progressive;
    const test::Bytes whole = test::EncodeJpeg(test::PhotoLike(65, 49, 7), options);
    sources.push_back({progressive ? "65x49 progressive cut short" : "65x49 baseline cut short",
                       test::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10))});
  }
  return sources;
}

TEST(DeferredPixels, DownscaleOfSkippedRowsEqualsDownscaleOfTheWholeDecode) {
  for (const Source& s : Sources()) {
    const TBitmap whole = DecodedBitmap(s.jpeg);
    for (int factor : {2, 3, 4, 8, 16}) {
      SCOPED_TRACE(::testing::Message() << s.what << " / " << factor);
      if (factor >= whole.Width() || factor >= whole.Height()) continue;
      TJPEGImage image;
      image.SetCompressionQuality(70);
      image.LoadFromBytes(s.jpeg);
      TBitmap work;
      image.AssignTo(work);
      ASSERT_TRUE(DownscaleBitmap(&work, factor));
      // Target (x, y) is source (x f, y f) for a whole factor; the rounding
      // rule of the sizes is tested apart.
      const int width = work.Width(), height = work.Height();
      const TBitmap expected = Built(whole, width, height, [&](int x, int y) {
        return std::pair{x * factor, y * factor};
      });
      // Read once through the encoder, once laid out.
      TBitmap again;
      again.Assign(work);
      image.Assign(std::move(again));
      EXPECT_EQ(SavedBytes(image), EncodedLike(s.jpeg, Built(expected, width, height, [](int x, int y) {
                                                 return std::pair{x, y};
                                               })));
      EXPECT_TRUE(test::SamePixels(work, expected));
    }
  }
}

TEST(DeferredPixels, TurnsAndMirrorsEncodeAsTheExplicitTransform) {
  for (const Source& s : Sources()) {
    const TBitmap whole = DecodedBitmap(s.jpeg);
    const int w = whole.Width(), h = whole.Height();
    struct Case {
      const char* what;
      TBitmap expected;
    };
    Case cases[] = {
        {"flip_horz", Built(whole, w, h,
                            [&](int x, int y) {
                              return std::pair{w - 1 - x, y};
                            })},
        {"flip_vert", Built(whole, w, h,
                            [&](int x, int y) {
                              return std::pair{x, h - 1 - y};
                            })},
        {"rot_90", Rotate90(90, whole)},
        {"rot_180", Rotate90(180, whole)},
        {"rot_270", Rotate90(270, whole)},
    };
    for (Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << s.what << " / " << c.what);
      TJPEGImage image;
      image.SetCompressionQuality(70);
      image.LoadFromBytes(s.jpeg);
      ASSERT_TRUE(TransformJPG(OperationTransform(c.what), &image));
      const test::Bytes encoded = SavedBytes(image);
      TBitmap handedBack;
      image.AssignTo(handedBack);
      EXPECT_TRUE(test::SamePixels(handedBack, c.expected));
      EXPECT_EQ(encoded, EncodedLike(s.jpeg, std::move(c.expected)));
    }
  }
}

TEST(DeferredPixels, ChainedTransformsGiveThePixelsOfEachCarriedOut) {
  const test::Bytes jpeg = test::EncodeJpeg(test::PhotoLike(50, 37, 5));
  const TBitmap whole = DecodedBitmap(jpeg);
  TJPEGImage image;
  image.SetCompressionQuality(70);
  image.LoadFromBytes(jpeg);
  TBitmap work;
  image.AssignTo(work);
  ASSERT_TRUE(DownscaleBitmap(&work, 2.0));              // 25 x 18 (18.5 goes to 18)
  TurnPicture(OperationTransform("rot_90").turn, work);  // 18 x 25
  TurnPicture(OperationTransform("flip_vert").turn, work);
  ASSERT_EQ(work.Width(), 18);
  ASSERT_EQ(work.Height(), 25);
  // Reduced (a, b) = whole (2a, 2b); turned (x, y) = reduced (24-y, x);
  // flipped (x, y) = turned (x, 24-y) = reduced (y, x) = whole (2y, 2x).
  const TBitmap expected = Built(whole, 18, 25, [](int x, int y) { return std::pair{2 * y, 2 * x}; });
  TBitmap copy;
  copy.Assign(work);
  EXPECT_TRUE(test::SamePixels(work, expected));
  image.Assign(std::move(copy));
  TBitmap plain;
  plain.Assign(expected);
  EXPECT_EQ(SavedBytes(image), EncodedLike(jpeg, std::move(plain)));
}

TEST(DeferredPixels, ADamagedFileFailsWhenItsPixelsAreFirstNeeded) {
  test::Bytes jpeg = test::EncodeJpeg(test::PhotoLike(40, 40));
  // An unknown marker after the image data is only met by a full decode.
  jpeg.insert(jpeg.end() - 2, {0xFF, 0x02});
  TJPEGImage image;
  image.LoadFromBytes(jpeg);
  ASSERT_TRUE(TransformJPG(OperationTransform("flip_horz"), &image));
  EXPECT_THROW(SavedBytes(image), EJPEG);
}

}  // namespace
}  // namespace plorix
