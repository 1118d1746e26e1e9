// Mirrors, transpositions and samplings recorded on a bitmap give exactly the
// pixels of the same operations carried out one after the other, whichever
// way they are read (laid out, or a band at a time), and copies stay apart.
// A reader keeps its own share of what it reads, and const access never
// lays anything out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pixels/bitmap.h"
#include "pixels/recipe.h"
#include "pixels/rows.h"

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

// Rows of a labelled image as a row source: pixels "still to be decoded";
// it counts the readers opened on it.
class CountedSource final : public TRowSource {
 public:
  CountedSource(int width, int height) : width_(width), height_(height) {}
  std::unique_ptr<TRowReader> Open() const override {
    ++opened;
    return std::make_unique<Reader>(width_);
  }
  mutable int opened = 0;

 private:
  class Reader final : public TRowReader {
   public:
    explicit Reader(int width) : width_(width) {}
    void Read(std::uint8_t* const* rows, int count) override {
      for (int k = 0; k < count; ++k, ++next_)
        for (int x = 0; x < width_; ++x) Put(rows[k] + 3 * x, x, next_);
    }
    void Skip(int count) override { next_ += count; }
    void Finish() override {}

   private:
    int width_;
    int next_ = 0;
  };
  int width_, height_;
};

// The pixels of a quarter turn counter-clockwise of a width x height image.
Grid TurnedGrid(int w, int h) {
  const Grid g = Start(w, h);
  return Apply(g, h, w, [&](int x, int y) { return std::pair{w - 1 - y, x}; });
}

TEST(BitmapRecipe, AReaderKeepsItsRecipeWhenTheBitmapIsLaidOutOrChanged) {
  for (bool decoded : {false, true}) {
    SCOPED_TRACE(decoded ? "pixels still to be decoded" : "pixels laid out");
    const int w = 70, h = 90;
    TBitmap b;
    if (decoded)
      b.SetSource(std::make_shared<CountedSource>(w, h), w, h);
    else
      b = Labelled(w, h);
    b.Transpose();
    b.Reflect(false);
    const Grid g = TurnedGrid(w, h);
    TBitmapRows rows(b);
    const std::uint8_t* const* band = rows.Next(16);
    for (int k = 0; k < 16; ++k) ASSERT_EQ(Check(band[k], g, k), "");
    // The bitmap drops the recipe the reader reads, then records another.
    b.LayOut();
    ASSERT_FALSE(b.Deferred());
    b.Reflect(true);
    for (int y = 16; y < g.height;) {
      const int n = std::min(rows.RowsLeft(), 16);
      band = rows.Next(n);
      for (int k = 0; k < n; ++k) ASSERT_EQ(Check(band[k], g, y + k), "");
      y += n;
    }
  }
}

TEST(BitmapRecipe, ConstAccessNeverLaysOut) {
  auto source = std::make_shared<CountedSource>(5, 4);
  TBitmap b;
  b.SetSource(source, 5, 4);
  b.Reflect(true);
  const TBitmap& view = b;
  EXPECT_EQ(view.ScanLine(0), nullptr);
  EXPECT_EQ(view.Bits(), nullptr);
  EXPECT_TRUE(view.Deferred());
  EXPECT_EQ(source->opened, 0);
  b.LayOut();
  EXPECT_EQ(source->opened, 1);
  ASSERT_NE(view.ScanLine(3), nullptr);
  EXPECT_EQ(Check(view.ScanLine(3), Apply(Start(5, 4), 5, 4, [](int x, int y) { return std::pair{4 - x, y}; }), 3), "");
}

// A turn of pixels still to be decoded decodes them into a frame from the
// pool it was given, and the frame goes back to the pool for the next file.
TEST(BitmapRecipe, ATurnTakesItsFrameFromThePoolAndGivesItBack) {
  FramePool pool(MemoryBudget(std::numeric_limits<std::size_t>::max()));
  const int w = 1000, h = 800;  // a frame of 2.4 MB: large enough to be kept
  for (int file = 0; file < 2; ++file) {
    TBitmap b;
    b.SetSource(std::make_shared<CountedSource>(w, h), w, h, pool.Lender());
    b.Transpose();
    b.Reflect(true);
    const Grid g = Apply(Start(w, h), h, w, [&](int x, int y) { return std::pair{y, h - 1 - x}; });
    {
      TBitmapRows rows(b);
      for (int y = 0; y < g.height; y += 16) {
        const int n = std::min(rows.RowsLeft(), 16);
        const std::uint8_t* const* band = rows.Next(n);
        for (int k = 0; k < n; k += 37) ASSERT_EQ(Check(band[k], g, y + k), "");
      }
      EXPECT_EQ(pool.KeptBytes(), 0u);
    }
    EXPECT_GE(pool.KeptBytes(), 3u * w * h);
  }
}

// Records a chain of steps on a bitmap or on a bare recipe alike: H and V
// mirrors, T a transposition, D rows sampled top down, U bottom up.
template <typename Target>
void RecordChain(Target& target, const std::string& steps) {
  const std::vector<int> columns{0, 500, 799}, down{0, 2, 4, 799}, up{799, 4, 2, 0};
  for (char step : steps) {
    switch (step) {
      case 'H': target.Reflect(true); break;
      case 'V': target.Reflect(false); break;
      case 'T': target.Transpose(); break;
      case 'D': target.Sample(columns, down); break;
      case 'U': target.Sample(columns, up); break;
    }
  }
}

// The recipe's answer to whether its rows stream is what the reader does:
// streamed rows take no frame from the pool, the others lay the base image
// out in one. The memory plan of a batch asks the same question.
TEST(BitmapRecipe, RowsStreamWithoutAFrameExactlyWhenTheRecipeSaysSo) {
  const int w = 1000, h = 800;  // a frame of 2.4 MB: large enough to be kept
  struct Case {
    std::string steps;
    bool streams;
  };
  const Case cases[] = {
      {"", true},   {"H", true},  {"D", true},   {"DH", true},  {"HH", true},  {"V", false},
      {"U", false}, {"T", false}, {"HV", false}, {"TH", false}, {"DV", false},
  };
  for (const Case& c : cases) {
    Recipe recipe;
    recipe.baseWidth = w;
    recipe.baseHeight = h;
    RecordChain(recipe, c.steps);
    EXPECT_EQ(recipe.StreamsWithoutFrame(), c.streams) << '"' << c.steps << '"';

    FramePool pool(MemoryBudget(std::numeric_limits<std::size_t>::max()));
    TBitmap b;
    b.SetSource(std::make_shared<CountedSource>(w, h), w, h, pool.Lender());
    RecordChain(b, c.steps);
    {
      TBitmapRows rows(b);
      while (rows.RowsLeft() > 0) rows.Next(16);
    }
    EXPECT_EQ(pool.KeptBytes() == 0, c.streams) << '"' << c.steps << '"';
  }
}

}  // namespace
}  // namespace plorix
