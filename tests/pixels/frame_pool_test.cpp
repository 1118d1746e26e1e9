// The frame pool hands a released frame to the next file (zeroed when asked),
// keeps only one, and checks files against the budget it was given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "pixels/frame_pool.h"
#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

constexpr std::size_t kFrame = std::size_t{12} << 20;

bool AllZero(const PixelBuffer& b) {
  for (std::size_t i = 0; i < b.size() + PixelBuffer::kSlack; ++i)
    if (b.data()[i] != 0) return false;
  return true;
}

TEST(FramePool, AReleasedFrameGoesToTheNextFileAndComesBackZeroedWhenAsked) {
  FramePool pool(MemoryBudget(std::numeric_limits<std::size_t>::max()));
  const std::uint8_t* address = nullptr;
  {
    PixelBuffer frame = pool.Take(kFrame);
    address = frame.data();
    std::memset(frame.data(), 0xEE, frame.size() + PixelBuffer::kSlack);
  }
  EXPECT_GE(pool.KeptBytes(), kFrame);
  {
    PixelBuffer again = pool.TakeZeroed(kFrame - 1000);
    EXPECT_EQ(again.data(), address);
    EXPECT_EQ(pool.KeptBytes(), 0u);
    EXPECT_TRUE(AllZero(again));
    std::memset(again.data(), 0xEE, again.size());
  }
  // A frame less than half the size of the kept one is not served from it;
  // the kept one is dropped. The new block is a fresh mapping, which reads
  // as zero (its address may well be the one just given back: Windows
  // reuses it).
  PixelBuffer small = pool.Take(kFrame / 3);
  EXPECT_TRUE(AllZero(small)) << "served from the kept frame";
  EXPECT_EQ(pool.KeptBytes(), 0u);
}

TEST(FramePool, KeepsTheLargerFrameAndNoSmallBlocks) {
  FramePool pool(MemoryBudget(std::numeric_limits<std::size_t>::max()));
  {
    PixelBuffer a = pool.Take(kFrame);
    PixelBuffer b = pool.Take(2 * kFrame);
    PixelBuffer c = pool.Take(1000);
  }
  EXPECT_GE(pool.KeptBytes(), 2 * kFrame);
  EXPECT_LT(pool.KeptBytes(), 3 * kFrame);
  pool.Trim();
  EXPECT_EQ(pool.KeptBytes(), 0u);
  { PixelBuffer c = pool.Take(1000); }
  EXPECT_EQ(pool.KeptBytes(), 0u);
}

TEST(FramePool, AFrameMayOutliveItsPool) {
  PixelBuffer frame;
  {
    FramePool pool(MemoryBudget(std::numeric_limits<std::size_t>::max()));
    frame = pool.TakeZeroed(kFrame);
  }
  frame.data()[frame.size()] = 1;  // the slack is there too
  frame.Reset();
  EXPECT_FALSE(frame);
}

TEST(FramePool, AdmitsWhatTheBudgetHolds) {
  const FramePool pool(MemoryBudget(1000));
  EXPECT_NO_THROW(pool.Admit(1000));
  EXPECT_THROW(pool.Admit(1001), EOutOfMemory);
}

}  // namespace
}  // namespace plorix
