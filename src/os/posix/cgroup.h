// The control groups this process belongs to, in either version of the
// kernel's interface: the unified hierarchy (v2) and the per-controller
// hierarchies (v1). The processor count and the memory budget read their
// limits here, from the process's own folder up to the top of each mount
// (a container often sees its own folder as the top).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace plorix {

class Cgroups {
 public:
  // Reads `root`/proc/self/mountinfo and `root`/proc/self/cgroup; the mount
  // points found are taken under `root` too, so that a test can hand it a
  // recorded tree. The real system's root is "".
  explicit Cgroups(const std::string& root = "");

  // Calls `visit` with every folder whose limits bind this process for
  // `controller` ("memory", "cpu"): for each mount that carries it (the v2
  // one, and a v1 one naming it), the process's own folder first, then each
  // folder above it up to the mount point. `v2` tells the files' version.
  void ForEachFolder(const std::string& controller,
                     const std::function<void(const std::string& folder, bool v2)>& visit) const;

 private:
  struct Mount {
    std::string point;  // where the hierarchy's `root` is seen, under the test root
    std::string root;   // the hierarchy's folder mounted there
    bool v2 = false;
    std::vector<std::string> controllers;  // v1 only
  };
  struct Membership {
    std::string controllers;  // the v1 names, comma-separated; empty for v2
    std::string path;
  };
  std::vector<Mount> mounts_;
  std::vector<Membership> memberships_;
};

// The whole of a small text file (a /proc or /sys entry); empty when it
// cannot be read.
std::string ReadSmallFile(const std::string& path);

// The memory this process may still take before a memory limit of its
// control groups is reached: the least over the folders of (limit less
// usage), from memory.max and memory.current (v2) or memory.limit_in_bytes
// and memory.usage_in_bytes (v1). The inactive file cache of memory.stat
// (inactive_file, v1's total_inactive_file), which the kernel reclaims on
// demand, is not counted as used. `none` when no limit is set or readable.
std::size_t CgroupMemoryHeadroom(const Cgroups& groups, std::size_t none);

// The least CPU quota of the groups in processors, rounded up; 0 for none.
int CgroupCpuQuota(const Cgroups& groups);

// The parts of the quota, for tests: the quota in processors (rounded up)
// that a v2 "cpu.max" text gives ("max 100000" and anything unreadable give
// 0: no quota), and the same for the v1 pair of cpu.cfs_quota_us and
// cpu.cfs_period_us texts ("-1" gives 0).
int QuotaFromCpuMax(const std::string& text);
int QuotaFromCfs(const std::string& quotaText, const std::string& periodText);

}  // namespace plorix
