/*
 * Checks that the usable processor count follows the affinity mask: at least 1, at most the mask's
 * processors, and exactly 1 once only its lowest one is left.
 */
#include "os/processors.h"

#include <sched.h>

#include <gtest/gtest.h>

namespace plorix {
namespace {

TEST(Processors, CountIsWithinTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int count = UsableProcessorCount();
  EXPECT_GE(count, 1);
  EXPECT_LE(count, CPU_COUNT(&set));

  // One processor in the mask: one.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableProcessorCount(), 1);
  // The full mask is put back so that later tests are not confined to one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

}  // namespace
}  // namespace plorix
