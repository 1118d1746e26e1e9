/*
 * Counts the processors in the affinity mask, or those online when the mask cannot be read, and
 * caps that by the control group's quota.
 */
#include "os/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/posix/cgroup.h"

namespace plorix {
namespace {

int AffinityCount() {
  // Masks beyond the static cpu_set_t size are asked for with growing sets.
  for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<unsigned>(size));
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<unsigned>(size));
    CPU_ZERO_S(bytes, set);
    if (::sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count;
    }
    CPU_FREE(set);
    // EINVAL means the kernel's mask may need a larger set, so 1024 becomes 2048 and so on up to
    // 65536.
    if (errno != EINVAL) break;
  }
  return 0;
}

}  // namespace

int UsableProcessorCount() {
  int count = AffinityCount();
  if (count <= 0) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<int>(online) : 1;
  }
  const int quota = CgroupCpuQuota(Cgroups());
  // With 8 processors and a quota of 2 this gives 2.
  if (quota > 0) count = std::min(count, quota);
  return std::max(count, 1);
}

}  // namespace plorix
