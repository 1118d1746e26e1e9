#include "driver/jobs.h"

#include <algorithm>
#include <cstdlib>

#include "platform/processors.h"

namespace plorix {

int JobCount(const char* value, int processors) {
  processors = std::max(processors, 1);
  if (value == nullptr || *value == '\0') return processors;
  const int cap = processors * 2;
  long long n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return processors;
    // Digits beyond the cap change nothing: the count is capped anyway.
    n = std::min<long long>(n * 10 + (*p - '0'), cap + 1LL);
  }
  if (n <= 0) return processors;
  return static_cast<int>(std::min<long long>(n, cap));
}

int BatchJobCount() { return JobCount(std::getenv("PLORIX_JOBS"), UsableProcessorCount()); }

}  // namespace plorix
