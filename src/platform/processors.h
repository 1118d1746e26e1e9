// How many processors this process may keep busy at once.
#pragma once

#include <string>

namespace plorix {

// The processors of the affinity mask, lowered to the CPU quota of the
// process's control group where one is set (a quota of 1.5 processors counts
// as 2: a part of a processor is still worth a thread). Never below 1.
int UsableProcessorCount();

// The parts of the count, for tests: the quota in processors (rounded up)
// that a cgroup v2 "cpu.max" text gives ("max 100000" and anything
// unreadable give 0: no quota), and the same for the v1 pair of
// cpu.cfs_quota_us and cpu.cfs_period_us texts ("-1" gives 0).
int QuotaFromCpuMax(const std::string& text);
int QuotaFromCfs(const std::string& quotaText, const std::string& periodText);

}  // namespace plorix
