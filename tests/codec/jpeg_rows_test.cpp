// Rows sampled from pixels still to be decoded are decoded alone, the others
// skipped by the decoder; they must be the bytes of the whole decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/jpeg_image.h"
#include "codec_test_util.h"
#include "pixels/bitmap.h"
#include "pixels/rows.h"

namespace plorix {
namespace {

// Rows sampled from pixels still to be decoded are decoded alone, the others
// skipped by the decoder; they must be the bytes of the whole decode for every
// chroma sampling, coding and row pattern (a row pattern crossing the 8- and
// 16-row edges where the decoder's upsampling needs its neighbours).
TEST(BitmapRecipe, RowsDecodedAloneEqualTheWholeDecode) {
  const test::Image img = test::PhotoLike(61, 75, 3);
  const char* const kinds[] = {"-sample 2x2",
                               "-sample 2x1",
                               "-sample 1x2",
                               "-sample 1x1",
                               "-sample 2x2 -progressive",
                               "-sample 2x1 -progressive",
                               "-sample 2x2 -arithmetic",
                               "-sample 2x2 -restart 1"};
  for (const char* options : kinds) {
    SCOPED_TRACE(options);
    const codectest::Bytes jpeg = codectest::Cjpeg(img, std::string("-quality 85 ") + options);
    ASSERT_FALSE(jpeg.empty());
    TJPEGImage image;
    image.LoadFromBytes(jpeg);
    TBitmap whole;
    image.AssignTo(whole);
    whole.LayOut();
    ASSERT_FALSE(whole.Deferred());
    for (int step : {2, 3, 5, 7, 8, 16, 17}) {
      for (int first : {0, 1, step - 1}) {
        SCOPED_TRACE(::testing::Message() << "every " << step << " from " << first);
        std::vector<int> rows, columns;
        for (int y = first; y < img.height; y += step) rows.push_back(y);
        for (int x = 0; x < img.width; ++x) columns.push_back(x);
        TBitmap part;
        image.AssignTo(part);
        ASSERT_TRUE(part.Deferred());
        part.Sample(columns, rows);
        TBitmapRows read(part);
        for (std::size_t i = 0; i < rows.size(); ++i) {
          const std::uint8_t* row = read.Next(1)[0];
          ASSERT_EQ(std::memcmp(row, whole.ScanLine(rows[i]), 3 * static_cast<std::size_t>(img.width)), 0)
              << "row " << rows[i];
        }
      }
    }
  }
}

// A reduced decode is djpeg's -scale decode brought to the asked size: cut
// at the right and the bottom, or its last column and row repeated. Rows
// skipped before the ones read (up to the decode's last, and past it into
// the repeated row) change nothing.
TEST(BitmapRecipe, AReducedDecodeIsTheScaledDecodeFittedToItsSize) {
  const test::Image img = test::PhotoLike(61, 75, 3);
  for (const char* options : {"-sample 2x2", "-sample 1x1 -progressive"}) {
    SCOPED_TRACE(options);
    const codectest::Bytes jpeg = codectest::Cjpeg(img, std::string("-quality 85 ") + options);
    ASSERT_FALSE(jpeg.empty());
    struct Case {
      int denom, width, height;
    };
    // The decodes are 31 x 38, 16 x 19 and 8 x 10.
    for (const Case c : {Case{2, 30, 37}, Case{4, 16, 19}, Case{8, 9, 11}, Case{8, 8, 10}}) {
      SCOPED_TRACE(::testing::Message() << "1/" << c.denom << " to " << c.width << " x " << c.height);
      test::TempDir dir;
      test::WriteFileBytes(dir / "scaled.ppm", codectest::Djpeg(jpeg, "-scale 1/" + std::to_string(c.denom)));
      const test::Image scaled = test::ReadPnm(dir / "scaled.ppm");
      // Expected pixel (x, y), blue first as the bitmap holds it.
      const auto expected = [&](int x, int y, int channel) {
        const std::size_t at =
            (static_cast<std::size_t>(std::min(y, scaled.height - 1)) * scaled.width + std::min(x, scaled.width - 1)) *
            3;
        return scaled.pixels[at + 2 - static_cast<std::size_t>(channel)];
      };
      TJPEGImage image;
      image.LoadFromBytes(jpeg);
      image.SetDecodeScale({c.denom, c.width, c.height});
      std::vector<int> columns;
      for (int x = 0; x < c.width; ++x) columns.push_back(x);
      std::vector<int> every, last{c.height - 1}, ends{0, c.height - 2, c.height - 1};
      for (int y = 0; y < c.height; ++y) every.push_back(y);
      for (const std::vector<int>& rows : {every, last, ends}) {
        TBitmap part;
        image.AssignTo(part);
        ASSERT_EQ(part.Width(), c.width);
        ASSERT_EQ(part.Height(), c.height);
        part.Sample(columns, rows);
        TBitmapRows read(part);
        for (const int y : rows) {
          const std::uint8_t* row = read.Next(1)[0];
          for (int x = 0; x < c.width; ++x)
            for (int channel = 0; channel < 3; ++channel)
              ASSERT_EQ(row[3 * x + channel], expected(x, y, channel)) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace plorix
