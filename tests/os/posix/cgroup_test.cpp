// The control-group reader on recorded trees of both interface versions.
#include "os/posix/cgroup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace plorix {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Files under a fresh root, folders made as needed.
void Lay(const test::TempDir& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, text] : files) {
    const std::string path = root.Path() + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteFileText(path, text);
  }
}

// As a v1 host shows them: one hierarchy per controller, the process in a
// folder two levels down, limits on the folder and on the one above; the
// root's "no limit" is the kernel's huge page-rounded number.
TEST(Cgroups, VersionOneLimitsAndUsageOfTheFolderAndItsParents) {
  test::TempDir root;
  Lay(root, {
                {"/proc/self/mountinfo",
                 "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                 "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
                 "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                 "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"},
                {"/proc/self/cgroup", "9:name=systemd:/\n4:memory:/batch/job7\n2:cpu,cpuacct:/batch/job7\n0::/\n"},
                {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
                {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "5360463872\n"},
                {"/sys/fs/cgroup/memory/batch/memory.limit_in_bytes", "1073741824\n"},
                {"/sys/fs/cgroup/memory/batch/memory.usage_in_bytes", "1000000000\n"},
                {"/sys/fs/cgroup/memory/batch/job7/memory.limit_in_bytes", "157286400\n"},
                {"/sys/fs/cgroup/memory/batch/job7/memory.usage_in_bytes", "7286400\n"},
                {"/sys/fs/cgroup/cpu,cpuacct/batch/job7/cpu.cfs_quota_us", "-1\n"},
                {"/sys/fs/cgroup/cpu,cpuacct/batch/job7/cpu.cfs_period_us", "100000\n"},
                {"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_quota_us", "150000\n"},
                {"/sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_period_us", "100000\n"},
            });
  const Cgroups groups(root.Path());
  // The parent's 1 GiB less its 1e9 in use binds before the folder's own 150 MB.
  EXPECT_EQ(CgroupMemoryHeadroom(groups, kNone), 1073741824u - 1000000000u);
  EXPECT_EQ(CgroupCpuQuota(groups), 2);

  // Usage past the limit leaves nothing.
  Lay(root, {{"/sys/fs/cgroup/memory/batch/job7/memory.usage_in_bytes", "157286401\n"}});
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(root.Path()), kNone), 0u);
}

// As a v2 host (or a container with its own namespace) shows them: the
// unified hierarchy, "max" for no limit, and a mount whose root is the
// process's own folder.
TEST(Cgroups, VersionTwoLimitsAndTheMountedRoot) {
  test::TempDir host;
  Lay(host, {
                {"/proc/self/mountinfo", "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n"},
                {"/proc/self/cgroup", "0::/user.slice/run-1.scope\n"},
                {"/sys/fs/cgroup/memory.max", "max\n"},  // the root has none of these files; junk is no limit
                {"/sys/fs/cgroup/user.slice/memory.max", "max\n"},
                {"/sys/fs/cgroup/user.slice/memory.current", "900000000\n"},
                {"/sys/fs/cgroup/user.slice/run-1.scope/memory.max", "209715200\n"},
                {"/sys/fs/cgroup/user.slice/run-1.scope/memory.current", "9715200\n"},
                {"/sys/fs/cgroup/user.slice/run-1.scope/cpu.max", "max 100000\n"},
            });
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(host.Path()), kNone), 200000000u);
  EXPECT_EQ(CgroupCpuQuota(Cgroups(host.Path())), 0);

  test::TempDir container;
  Lay(container,
      {
          {"/proc/self/mountinfo", "500 400 0:26 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n"},
          {"/proc/self/cgroup", "0::/docker/abc\n"},
          {"/sys/fs/cgroup/memory.max", "104857600\n"},
          {"/sys/fs/cgroup/memory.current", "4857600\n"},
          {"/sys/fs/cgroup/cpu.max", "300000 100000\n"},
      });
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(container.Path()), kNone), 100000000u);
  EXPECT_EQ(CgroupCpuQuota(Cgroups(container.Path())), 3);
}

// Nothing to read (no /proc, no mounts, unreadable numbers): no limit.
TEST(Cgroups, NothingReadableIsNoLimit) {
  test::TempDir empty;
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(empty.Path()), kNone), kNone);
  EXPECT_EQ(CgroupCpuQuota(Cgroups(empty.Path())), 0);
  Lay(empty, {
                 {"/proc/self/mountinfo", "35 31 0:32 / /m rw - cgroup cgroup rw,memory\n"},
                 {"/proc/self/cgroup", "4:memory:/elsewhere\n"},
                 {"/m/elsewhere/memory.limit_in_bytes", "junk\n"},
             });
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(empty.Path()), kNone), kNone);
}

// A quota text, or pair of texts, to whole processors: parts round up; no
// quota, junk and nothing give 0.
TEST(Cgroups, QuotasRoundUpToWholeProcessors) {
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

}  // namespace
}  // namespace plorix
