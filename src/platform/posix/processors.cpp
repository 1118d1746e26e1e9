#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plorix {
namespace {

// The whole of a small text file (a /proc or /sys entry); empty when it
// cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
    if (errno != EINVAL) break;
  }
  return 0;
}

struct Mount {
  std::string point;
  bool v2 = false;
};

// The cgroup file systems that can hold a CPU quota: the unified (v2) one,
// and a v1 one that carries the "cpu" controller.
std::vector<Mount> QuotaMounts() {
  std::vector<Mount> mounts;
  std::istringstream info(ReadSmallFile("/proc/self/mountinfo"));
  std::string line;
  while (std::getline(info, line)) {
    // Fields: id parent major:minor root point options [optional...] - type source superoptions
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::istringstream tail(line.substr(dash + 3));
    std::string id, parent, device, root, point, type, source, superOptions;
    head >> id >> parent >> device >> root >> point;
    tail >> type >> source >> superOptions;
    if (type == "cgroup2") {
      mounts.push_back({point, true});
    } else if (type == "cgroup") {
      std::istringstream options(superOptions);
      std::string option;
      while (std::getline(options, option, ','))
        if (option == "cpu") mounts.push_back({point, false});
    }
  }
  return mounts;
}

// The process's own folder in the hierarchy: "0::/path" for v2, the line
// naming "cpu" among its controllers for v1.
std::string CgroupPath(bool v2) {
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (v2 && controllers.empty()) return path;
    if (!v2) {
      std::istringstream names(controllers);
      std::string name;
      while (std::getline(names, name, ','))
        if (name == "cpu") return path;
    }
  }
  return {};
}

// The least quota set on the process's folder or any folder above it, up to
// the mount point (a container often sees its own folder as the root).
int CgroupQuota(const Mount& mount) {
  std::string relative = CgroupPath(mount.v2);
  int least = 0;
  for (;;) {
    const std::string folder = mount.point + (relative == "/" ? "" : relative);
    int quota = 0;
    if (mount.v2) {
      quota = QuotaFromCpuMax(ReadSmallFile(folder + "/cpu.max"));
    } else {
      quota = QuotaFromCfs(ReadSmallFile(folder + "/cpu.cfs_quota_us"),
                           ReadSmallFile(folder + "/cpu.cfs_period_us"));
    }
    if (quota > 0 && (least == 0 || quota < least)) least = quota;
    if (relative.empty() || relative == "/") break;
    const std::size_t slash = relative.find_last_of('/');
    relative = slash == 0 || slash == std::string::npos ? "/" : relative.substr(0, slash);
  }
  return least;
}

}  // namespace

int UsableProcessorCount() {
  int count = AffinityCount();
  if (count <= 0) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<int>(online) : 1;
  }
  for (const Mount& mount : QuotaMounts()) {
    const int quota = CgroupQuota(mount);
    if (quota > 0) count = std::min(count, quota);
  }
  return std::max(count, 1);
}

}  // namespace plorix
