#include "os/posix/cgroup.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace plorix {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// `path` seen from the hierarchy's `root`: the part below it, "/" for the
// root itself; empty when the path lies outside what is mounted.
std::string BelowRoot(const std::string& path, const std::string& root) {
  if (root.empty() || root == "/") return path.empty() ? "/" : path;
  if (path == root) return "/";
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
    return path.substr(root.size());
  return {};
}

// A whole decimal number at the start of `text` (after blanks): the one way
// every limit, usage, quota and period is read. False for "max", "-1",
// nothing or junk, and for a number too large to hold.
bool ReadNumberText(const std::string& text, unsigned long long* value) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin < '0' || *begin > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(begin, &end, 10);
  if (errno != 0) return false;
  *value = v;
  return true;
}

int RoundedUpQuota(unsigned long long quota, unsigned long long period) {
  if (quota == 0 || period == 0) return 0;
  const unsigned long long processors = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<int>(std::min<unsigned long long>(processors, 1 << 20));
}

// The value of `key` in a memory.stat text ("key value" lines); 0 when absent.
unsigned long long StatValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ') {
      unsigned long long value = 0;
      return ReadNumberText(line.substr(key.size() + 1), &value) ? value : 0;
    }
  }
  return 0;
}

}  // namespace

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Cgroups::Cgroups(const std::string& root) {
  std::istringstream info(ReadSmallFile(root + "/proc/self/mountinfo"));
  std::string line;
  while (std::getline(info, line)) {
    // Fields: id parent major:minor root point options [optional...] - type source superoptions
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream head(line.substr(0, dash));
    std::istringstream tail(line.substr(dash + 3));
    std::string id, parent, device, mountRoot, point, type, source, superOptions;
    head >> id >> parent >> device >> mountRoot >> point;
    tail >> type >> source >> superOptions;
    if (type == "cgroup2") {
      mounts_.push_back({root + point, mountRoot, true, {}});
    } else if (type == "cgroup") {
      mounts_.push_back({root + point, mountRoot, false, Split(superOptions, ',')});
    }
  }
  std::istringstream lines(ReadSmallFile(root + "/proc/self/cgroup"));
  while (std::getline(lines, line)) {
    // "hierarchy-id:controllers:path"; the v2 line is "0::path".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    memberships_.push_back({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
}

void Cgroups::ForEachFolder(const std::string& controller,
                            const std::function<void(const std::string& folder, bool v2)>& visit) const {
  for (const Mount& mount : mounts_) {
    if (!mount.v2 &&
        std::find(mount.controllers.begin(), mount.controllers.end(), controller) == mount.controllers.end())
      continue;
    std::string path;
    bool member = false;
    for (const Membership& m : memberships_) {
      const std::vector<std::string> names = Split(m.controllers, ',');
      if (mount.v2 ? m.controllers.empty() : std::find(names.begin(), names.end(), controller) != names.end()) {
        path = m.path;
        member = true;
        break;
      }
    }
    if (!member) continue;
    std::string relative = BelowRoot(path, mount.root);
    if (relative.empty()) continue;
    for (;;) {
      visit(mount.point + (relative == "/" ? "" : relative), mount.v2);
      if (relative == "/") break;
      const std::size_t slash = relative.find_last_of('/');
      relative = slash == 0 || slash == std::string::npos ? "/" : relative.substr(0, slash);
    }
  }
}

int QuotaFromCpuMax(const std::string& text) {
  // "<quota> <period>", or "max <period>" for none.
  std::istringstream in(text);
  std::string quota, period;
  in >> quota >> period;
  unsigned long long q = 0, p = 0;
  if (!ReadNumberText(quota, &q) || !ReadNumberText(period, &p)) return 0;
  return RoundedUpQuota(q, p);
}

int QuotaFromCfs(const std::string& quotaText, const std::string& periodText) {
  // "-1" is the kernel's "no quota".
  unsigned long long q = 0, p = 0;
  if (!ReadNumberText(quotaText, &q) || !ReadNumberText(periodText, &p)) return 0;
  return RoundedUpQuota(q, p);
}

std::size_t CgroupMemoryHeadroom(const Cgroups& groups, std::size_t none) {
  std::size_t least = none;
  groups.ForEachFolder("memory", [&](const std::string& folder, bool v2) {
    unsigned long long limit = 0, usage = 0;
    // v1 writes "no limit" as a huge page-rounded number: it is simply never the least.
    if (!ReadNumberText(ReadSmallFile(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes")), &limit)) return;
    if (!ReadNumberText(ReadSmallFile(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes")), &usage)) usage = 0;
    // The usage holds the group's page cache, which the kernel takes back
    // before it refuses memory (this program's own reads and writes fill
    // it): the inactive part counts as free, as MemAvailable counts it.
    // v1's total_ figure covers the folders below, as its usage does.
    const unsigned long long reclaimable =
        StatValue(ReadSmallFile(folder + "/memory.stat"), v2 ? "inactive_file" : "total_inactive_file");
    usage -= std::min(usage, reclaimable);
    const unsigned long long headroom = usage >= limit ? 0 : limit - usage;
    if (headroom < least) least = static_cast<std::size_t>(headroom);
  });
  return least;
}

int CgroupCpuQuota(const Cgroups& groups) {
  int least = 0;
  groups.ForEachFolder("cpu", [&](const std::string& folder, bool v2) {
    const int quota =
        v2 ? QuotaFromCpuMax(ReadSmallFile(folder + "/cpu.max"))
           : QuotaFromCfs(ReadSmallFile(folder + "/cpu.cfs_quota_us"), ReadSmallFile(folder + "/cpu.cfs_period_us"));
    if (quota > 0 && (least == 0 || quota < least)) least = quota;
  });
  return least;
}

}  // namespace plorix
