/*
 * Turns option or environment text into a thread count that is at least 1.
 */
#include "driver/jobs.h"

#include <algorithm>
#include <cstdlib>

#include "os/processors.h"
#include "text/text_helpers.h"

namespace plorix {

int JobCount(const char* value, int processors) {
  processors = std::max(processors, 1);
  if (value == nullptr || *value == '\0') return processors;
  const int cap = processors * 2;
  // Digits beyond the cap change nothing: the count is capped anyway.
  std::uint64_t n = 0;
  // With 4 processors the cap is 8: "6" gives 6, "50" gives 8 and "0" gives 4.
  if (!ParseDecimalDigits(value, static_cast<std::uint64_t>(cap) + 1, &n) || n == 0) return processors;
  return static_cast<int>(std::min<std::uint64_t>(n, static_cast<std::uint64_t>(cap)));
}

int BatchJobCount(const std::string& option) {
  // A given option hides PLORIX_JOBS even when it is unusable: "abc" yields the processor count.
  return JobCount(option.empty() ? std::getenv("PLORIX_JOBS") : option.c_str(), UsableProcessorCount());
}

}  // namespace plorix
