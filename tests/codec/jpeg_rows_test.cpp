// Rows sampled from pixels still to be decoded are decoded alone, the others
// skipped by the decoder; they must be the bytes of the whole decode.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plorix
