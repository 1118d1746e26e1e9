/*
 * Checks the parsing of cgroup quota texts on literal strings, then, outside Windows, the
 * processor count against the affinity mask of the running thread.
 */
#include "platform/processors.h"

#if !defined(_WIN32)
#include <sched.h>
#endif

#include <gtest/gtest.h>

namespace plorix {
namespace {

TEST(Processors, CgroupQuotasRoundUpToWholeProcessors) {
  // Zero stands for no limit, and unreadable text gives it too. Otherwise quota is divided by
  // period and rounded up: 150000 / 100000 = 1.5 gives 2, and 50000 / 100000 gives 1, never 0.
  EXPECT_EQ(QuotaFromCpuMax("max 100000\n"), 0);
  EXPECT_EQ(QuotaFromCpuMax("200000 100000\n"), 2);
  EXPECT_EQ(QuotaFromCpuMax("150000 100000"), 2);
  EXPECT_EQ(QuotaFromCpuMax("50000 100000"), 1);
  EXPECT_EQ(QuotaFromCpuMax(""), 0);
  EXPECT_EQ(QuotaFromCpuMax("junk"), 0);
  EXPECT_EQ(QuotaFromCfs("-1\n", "100000\n"), 0);
  EXPECT_EQ(QuotaFromCfs("300000\n", "100000\n"), 3);
  EXPECT_EQ(QuotaFromCfs("", ""), 0);
}

#if !defined(_WIN32)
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
  // Puts the full mask back, or later tests on this thread would stay confined to one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}
#endif

}  // namespace
}  // namespace plorix
