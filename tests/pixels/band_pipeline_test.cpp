// Rows decoded a band ahead on a helper thread: the same rows in the same
// order as read on the caller's thread, a fault raised at the very band it
// belongs to, no more than two bands in hand, and no thread when no
// processor is free.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pixels/band_pipeline.h"
#include "pixels/bitmap.h"
#include "pixels/helper_threads.h"
#include "pixels/row_source.h"
#include "pixels/rows.h"

namespace plorix {
namespace {

std::uint8_t Label(int x, int y, int channel) { return static_cast<std::uint8_t>(x * 7 + y * 13 + channel * 101); }

// A labelled image as pixels still to be decoded; reading row `failAt`
// raises, as a decoder meeting damaged data does.
class LabelledSource final : public TRowSource {
 public:
  LabelledSource(int width, int failAt = -1) : width_(width), failAt_(failAt) {}
  std::unique_ptr<TRowReader> Open() const override { return std::make_unique<Reader>(width_, failAt_, finished); }
  std::shared_ptr<std::atomic<int>> finished = std::make_shared<std::atomic<int>>(0);

 private:
  class Reader final : public TRowReader {
   public:
    Reader(int width, int failAt, std::shared_ptr<std::atomic<int>> finished)
        : width_(width), failAt_(failAt), finished_(std::move(finished)) {}
    void Read(std::uint8_t* const* rows, int count) override {
      for (int k = 0; k < count; ++k, ++next_) {
        if (next_ == failAt_) throw std::runtime_error("damaged at row " + std::to_string(next_));
        for (int x = 0; x < width_; ++x)
          for (int c = 0; c < 3; ++c) rows[k][3 * x + c] = Label(x, next_, c);
      }
    }
    void Skip(int count) override { next_ += count; }
    void Finish() override { ++*finished_; }

   private:
    int width_, failAt_, next_ = 0;
    std::shared_ptr<std::atomic<int>> finished_;
  };
  int width_, failAt_;
};

// Every row of `bitmap` as the encoder reads them: whole bands.
std::vector<std::uint8_t> ReadAll(const TBitmap& bitmap, HelperThreads* helpers) {
  std::vector<std::uint8_t> all;
  TBitmapRows rows(bitmap, helpers);
  while (rows.RowsLeft() > 0) {
    const int n = std::min(rows.RowsLeft(), TBitmapRows::kBandRows);
    const std::uint8_t* const* band = rows.Next(n);
    for (int k = 0; k < n; ++k) all.insert(all.end(), band[k], band[k] + 3 * static_cast<std::size_t>(bitmap.Width()));
  }
  return all;
}

TEST(BandPipeline, RowsThroughAHelperAreTheRowsReadInPlace) {
  // Widths around the four-pixel steps of the mirror; heights around a band.
  for (int w : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 1001}) {
    for (int h : {1, 15, 16, 17, 40}) {
      for (int recipe : {0, 1, 2}) {  // as decoded, mirrored, mirrored and sampled
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " recipe " << recipe);
        auto source = std::make_shared<LabelledSource>(w);
        TBitmap b;
        b.SetSource(source, w, h);
        if (recipe >= 1) b.Reflect(true);
        if (recipe == 2) {
          std::vector<int> columns, rows;
          for (int x = 0; x < w; x += 2) columns.push_back(x);
          for (int y = 0; y < h; y += 3) rows.push_back(y);
          b.Sample(columns, rows);
        }
        HelperThreads helpers(1, 0);
        const std::vector<std::uint8_t> alone = ReadAll(b, nullptr);
        const std::vector<std::uint8_t> helped = ReadAll(b, &helpers);
        ASSERT_EQ(helped, alone);
        EXPECT_EQ(source->finished->load(), 2);  // both passes read to the end
        // The mirror against the labels themselves.
        if (recipe == 1) {
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              for (int c = 0; c < 3; ++c)
                ASSERT_EQ(alone[(static_cast<std::size_t>(y) * w + x) * 3 + c], Label(w - 1 - x, y, c))
                    << x << "," << y;
        }
      }
    }
  }
}

TEST(BandPipeline, AFaultIsRaisedAtItsOwnBandAndNotBefore) {
  const int w = 40, h = 100;
  for (int failAt : {0, 15, 16, 50, 99}) {
    for (bool helped : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "row " << failAt << (helped ? " helped" : " alone"));
      TBitmap b;
      b.SetSource(std::make_shared<LabelledSource>(w, failAt), w, h);
      b.Reflect(true);
      HelperThreads helpers(1, 0);
      TBitmapRows rows(b, helped ? &helpers : nullptr);
      int y = 0;
      std::string failure;
      try {
        while (rows.RowsLeft() > 0) {
          const int n = std::min(rows.RowsLeft(), TBitmapRows::kBandRows);
          const std::uint8_t* const* band = rows.Next(n);
          for (int k = 0; k < n; ++k) ASSERT_EQ(band[k][0], Label(w - 1, y + k, 0));
          y += n;
        }
      } catch (const std::runtime_error& e) {
        failure = e.what();
      }
      EXPECT_EQ(failure, "damaged at row " + std::to_string(failAt));
      // Every band before the damaged one arrived whole.
      EXPECT_EQ(y, failAt / TBitmapRows::kBandRows * TBitmapRows::kBandRows);
    }
  }
}

TEST(BandPipeline, HoldsTwoBandsAtMostAndStopsWhenLeftEarly) {
  std::atomic<int> filled{0};
  {
    BandPipeline pipeline(
        1000, 16, 30, [&](int, int, std::uint8_t* const*) { ++filled; }, HelperThreads::Lease());
    int count = 0;
    pipeline.Next(&count);
    EXPECT_EQ(count, 16);
    // The caller holds band 0: the helper may have filled band 1 but not 2.
    for (int i = 0; i < 50 && filled.load() < 2; ++i) std::this_thread::yield();
    EXPECT_LE(filled.load(), 2);
  }  // left after one band: the helper stops and is waited for
  EXPECT_LE(filled.load(), 2);

  // Every band in order, the last one short; then nothing.
  std::vector<int> firsts;
  BandPipeline whole(
      37, 16, 3,
      [&](int first, int n, std::uint8_t* const* rows) {
        firsts.push_back(first);
        for (int k = 0; k < n; ++k) rows[k][0] = static_cast<std::uint8_t>(first + k);
      },
      HelperThreads::Lease());
  int seen = 0;
  for (int expect : {16, 16, 5}) {
    int count = 0;
    std::uint8_t* const* rows = whole.Next(&count);
    ASSERT_EQ(count, expect);
    for (int k = 0; k < count; ++k) EXPECT_EQ(rows[k][0], seen + k);
    seen += count;
  }
  int count = -1;
  whole.Next(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(firsts, (std::vector<int>{0, 16, 32}));

  // A failed band stops the helper; asking again raises it again, never waits.
  BandPipeline failing(
      100, 16, 3,
      [](int first, int, std::uint8_t* const*) {
        if (first == 16) throw std::runtime_error("band 1");
      },
      HelperThreads::Lease());
  failing.Next(&count);
  for (int attempt = 0; attempt < 2; ++attempt) EXPECT_THROW(failing.Next(&count), std::runtime_error);
}

TEST(HelperThreads, LendsOnlyProcessorsNoFileIsUsing) {
  HelperThreads helpers(2);
  {
    HelperThreads::Lease busy = helpers.Occupy();  // one image thread at work
    HelperThreads::Lease a = helpers.TryTake();
    EXPECT_TRUE(a);
    EXPECT_FALSE(helpers.TryTake());
    {
      HelperThreads::Lease second = helpers.Occupy();  // may overdraw for a moment
      a = HelperThreads::Lease();
      EXPECT_FALSE(helpers.TryTake());
    }
    EXPECT_TRUE(helpers.TryTake());  // taken and given back at once
  }
  HelperThreads::Lease x = helpers.TryTake(), y = helpers.TryTake();
  EXPECT_TRUE(x && y);
  EXPECT_FALSE(helpers.TryTake());

  // No processor free, or an image too small: the rows are read in place.
  HelperThreads none(0, 0), small(1);
  for (HelperThreads* h : {&none, &small}) {
    TBitmap b;
    b.SetSource(std::make_shared<LabelledSource>(64), 64, 64);
    b.Reflect(true);
    EXPECT_EQ(ReadAll(b, h), ReadAll(b, nullptr));
  }
  EXPECT_TRUE(small.TryTake());
}

}  // namespace
}  // namespace plorix
