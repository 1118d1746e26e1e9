// The frame pool hands a released frame to the next file (zeroed when asked),
// keeps only one, and checks files against the budget it was given.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "pixels/frame_pool.h"
#include "platform/exceptions.h"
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
  FramePool pool(MemoryBudget(std::size_t{1} << 40));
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
  }
  // A frame less than half the size of the kept one is not served from it;
  // the kept one is dropped.
  PixelBuffer small = pool.Take(kFrame / 3);
  EXPECT_NE(small.data(), address);
  EXPECT_EQ(pool.KeptBytes(), 0u);
}

TEST(FramePool, KeepsTheLargerFrameAndNoSmallBlocks) {
  FramePool pool(MemoryBudget(std::size_t{1} << 40));
  {
    PixelBuffer a = pool.Take(kFrame);
    PixelBuffer b = pool.Take(2 * kFrame);
    PixelBuffer c = pool.Take(1000);
  }
  EXPECT_GE(pool.KeptBytes(), 2 * kFrame);
  EXPECT_LT(pool.KeptBytes(), 3 * kFrame);
  pool.Trim();
  EXPECT_EQ(pool.KeptBytes(), 0u);
  {
    PixelBuffer c = pool.Take(1000);
  }
  EXPECT_EQ(pool.KeptBytes(), 0u);
}

TEST(FramePool, AFrameMayOutliveItsPool) {
  PixelBuffer frame;
  {
    FramePool pool(MemoryBudget(std::size_t{1} << 40));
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

// In a child: exits 0 when the budget read under a 1 GB address-space limit
// lies below the limit.
void ReadUnderAddressSpaceLimit() {
  const rlim_t limit = rlim_t{1} << 30;
  rlimit r{limit, limit};
  ::setrlimit(RLIMIT_AS, &r);
  const std::size_t bytes = MemoryBudget::Read().Bytes();
  std::_Exit(bytes > 0 && bytes < limit ? 0 : 1);
}

TEST(MemoryBudget, AnAddressSpaceLimitBoundsTheBudget) {
  if (test::UnderAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReadUnderAddressSpaceLimit(), ::testing::ExitedWithCode(0), "");
  EXPECT_GT(MemoryBudget::Read().Bytes(), 0u);
}

}  // namespace
}  // namespace plorix
