// The number of image threads from PLORIX_JOBS.
#include "driver/jobs.h"

#include <gtest/gtest.h>

namespace plorix {
namespace {

// Runs JobCount over a table of settings and processor counts, comparing each result.
TEST(JobCount, PositiveDecimalIntegersOnlyCappedAtTwiceTheProcessors) {
  struct Case {
    const char* value;
    int processors, jobs;
  };
  // Unset, zero or malformed text falls back to the processor count, but never below 1; 9 on 4
  // processors, or digits overflowing an int, gives 8.
  const Case cases[] = {
      {nullptr, 4, 4},
      {"", 4, 4},
      {"0", 4, 4},
      {"-2", 4, 4},
      {"+2", 4, 4},
      {" 2", 4, 4},
      {"2 ", 4, 4},
      {"2x", 4, 4},
      {"0x10", 4, 4},
      {"1.5", 4, 4},
      {"abc", 4, 4},
      {"1", 4, 1},
      {"3", 4, 3},
      {"02", 4, 2},
      {"8", 4, 8},
      {"9", 4, 8},
      {"99999999999999999999999", 4, 8},
      {"000", 2, 2},
      {"1", 1, 1},
      {"5", 1, 2},
      {nullptr, 0, 1},
  };
  // The message names the row, since all share one assertion.
  for (const Case& c : cases)
    EXPECT_EQ(JobCount(c.value, c.processors), c.jobs) << (c.value ? c.value : "(unset)") << " " << c.processors;
}

}  // namespace
}  // namespace plorix
