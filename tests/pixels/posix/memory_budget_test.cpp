// The memory budget under an address-space limit (RLIMIT_AS).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

#include "os/memory.h"
#include "support/test_support.h"

namespace plorix {
namespace {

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
