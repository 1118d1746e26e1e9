// Mirrors, transpositions and samplings recorded on a bitmap give exactly the
// pixels of the same operations carried out one after the other, whichever
// way they are read (laid out, or a band at a time), and copies stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/bitmap.h"
#include "codec/jpeg_image.h"
#include "codec_test_util.h"

namespace plorix {
namespace {

// A pixel tells its source position.
struct Grid {
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> at;  // row by row
  std::pair<int, int> operator()(int x, int y) const {
    return at[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

Grid Start(int w, int h) {
  Grid g{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.at.emplace_back(x, y);
  return g;
}

template <typename Pick>
Grid Apply(const Grid& g, int w, int h, Pick pick) {
  Grid out{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto [sx, sy] = pick(x, y);
      out.at.push_back(g(sx, sy));
    }
  return out;
}

void Put(std::uint8_t* p, int x, int y) {
  p[0] = static_cast<std::uint8_t>(x);
  p[1] = static_cast<std::uint8_t>(y);
  p[2] = static_cast<std::uint8_t>(x ^ (y << 3) ^ 0x5A);
}

TBitmap Labelled(int w, int h) {
  TBitmap b;
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(b.ScanLine(y) + 3 * x, x, y);
  return b;
}

std::string Check(const std::uint8_t* row, const Grid& g, int y) {
  for (int x = 0; x < g.width; ++x) {
    std::uint8_t want[3];
    Put(want, g(x, y).first, g(x, y).second);
    if (std::memcmp(row + 3 * x, want, 3) != 0) return "pixel " + std::to_string(x) + "," + std::to_string(y);
  }
  return "";
}

TEST(BitmapRecipe, RandomChainsMatchTheOperationsCarriedOut) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const int w = 1 + static_cast<int>(random() % 40), h = 1 + static_cast<int>(random() % 40);
    TBitmap b = Labelled(w, h);
    Grid g = Start(w, h);
    std::string steps;
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
      switch (random() % 4) {
        case 0:
          steps += "H";
          b.Reflect(true);
          g = Apply(g, g.width, g.height, [&](int x, int y) { return std::pair{g.width - 1 - x, y}; });
          break;
        case 1:
          steps += "V";
          b.Reflect(false);
          g = Apply(g, g.width, g.height, [&](int x, int y) { return std::pair{x, g.height - 1 - y}; });
          break;
        case 2:
          steps += "T";
          b.Transpose();
          g = Apply(g, g.height, g.width, [&](int x, int y) { return std::pair{y, x}; });
          break;
        default: {
          steps += "S";
          // Any in-range indices, also out of order or repeated.
          std::vector<int> columns, rows;
          const int nw = 1 + static_cast<int>(random() % 12), nh = 1 + static_cast<int>(random() % 12);
          for (int x = 0; x < nw; ++x) columns.push_back(static_cast<int>(random() % static_cast<unsigned>(g.width)));
          for (int y = 0; y < nh; ++y) rows.push_back(static_cast<int>(random() % static_cast<unsigned>(g.height)));
          if (random() % 2) std::sort(rows.begin(), rows.end());
          b.Sample(columns, rows);
          g = Apply(g, nw, nh, [&](int x, int y) {
            return std::pair{columns[static_cast<std::size_t>(x)], rows[static_cast<std::size_t>(y)]};
          });
          break;
        }
      }
    }
    SCOPED_TRACE(steps + " on " + std::to_string(w) + "x" + std::to_string(h));
    ASSERT_EQ(b.Width(), g.width);
    ASSERT_EQ(b.Height(), g.height);
    ASSERT_EQ(b.Stride(), TBitmap::StrideFor(g.width, TPixelFormat::pf24bit));

    TBitmap copy;
    copy.Assign(b);
    {
      TBitmapRows rows(b);
      for (int y = 0; y < g.height;) {
        const int n = std::min(rows.RowsLeft(), 5);
        const std::uint8_t* const* band = rows.Next(n);
        for (int k = 0; k < n; ++k) ASSERT_EQ(Check(band[k], g, y + k), "");
        y += n;
      }
      EXPECT_EQ(rows.RowsLeft(), 0);
    }
    for (int y = 0; y < g.height; ++y) {
      ASSERT_EQ(Check(b.ScanLine(y), g, y), "");
      for (std::size_t i = 3 * static_cast<std::size_t>(g.width); i < b.Stride(); ++i) ASSERT_EQ(b.ScanLine(y)[i], 0);
    }
    // Writing into the laid-out bitmap leaves the copy (which shares the
    // recorded pixels) as it was.
    b.ScanLine(0)[0] ^= 0xFF;
    EXPECT_EQ(Check(copy.ScanLine(0), g, 0), "");
  }
}

TEST(BitmapRecipe, ALargeBlockComesBackZeroedAfterReuse) {
  // Large enough to be a block of its own, handed on to the next bitmap.
  const int w = 1001, h = 1200;
  {
    TBitmap dirty;
    dirty.SetSize(w, h);
    std::memset(dirty.Bits(), 0xEE, dirty.ByteSize());
  }
  TBitmap fresh;
  fresh.SetSize(w, h);
  const std::uint8_t* p = fresh.Bits();
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < fresh.ByteSize(); ++i) nonZero += p[i] != 0;
  EXPECT_EQ(nonZero, 0u);
}

// Rows sampled from pixels still to be decoded are decoded alone, the others
// skipped by the decoder; they must be the bytes of the whole decode for every
// chroma sampling, coding and row pattern (a row pattern crossing the 8- and
// 16-row edges where the decoder's upsampling needs its neighbours).
TEST(BitmapRecipe, RowsDecodedAloneEqualTheWholeDecode) {
  const test::Image img = test::PhotoLike(61, 75, 3);
  const char* const kinds[] = {"-sample 2x2", "-sample 2x1", "-sample 1x2", "-sample 1x1",
                               "-sample 2x2 -progressive", "-sample 2x1 -progressive",
                               "-sample 2x2 -arithmetic", "-sample 2x2 -restart 1"};
  for (const char* options : kinds) {
    SCOPED_TRACE(options);
    const codectest::Bytes jpeg = codectest::Cjpeg(img, std::string("-quality 85 ") + options);
    ASSERT_FALSE(jpeg.empty());
    TJPEGImage image;
    image.LoadFromBytes(jpeg);
    TBitmap whole;
    image.AssignTo(whole);
    whole.ScanLine(0);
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
