// The control-group reader on recorded trees of both interface versions.
#include "os/posix/cgroup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

// The group's file cache, which plorix's own reads and writes fill, is in
// its usage; the inactive part is room the kernel gives back on demand, as
// MemAvailable counts it. Recorded from a group limited to 300 MB after 100
// photos of 2.5 MB were converted in it: the usage is near the limit, nearly
// all of it cache. v1 reads total_inactive_file (the folder and those below
// it, as its usage counts them), never the folder's own inactive_file.
TEST(Cgroups, InactiveFileCacheIsRoom) {
  const std::string v1Stat =
      "cache 291663872\nrss 6696960\nrss_huge 0\nshmem 0\nmapped_file 135168\ndirty 270336\n"
      "writeback 0\npgpgin 152718\npgpgout 81349\npgfault 10593\npgmajfault 0\n"
      "inactive_anon 6619136\nactive_anon 0\ninactive_file 1048576\nactive_file 24162304\n"
      "unevictable 0\nhierarchical_memory_limit 314572800\ntotal_cache 291663872\n"
      "total_rss 6696960\ntotal_inactive_anon 6619136\ntotal_active_anon 0\n"
      "total_inactive_file 267452416\ntotal_active_file 24162304\ntotal_unevictable 0\n";
  test::TempDir root;
  Lay(root, {
                {"/proc/self/mountinfo", "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"},
                {"/proc/self/cgroup", "4:memory:/t\n"},
                {"/sys/fs/cgroup/memory/t/memory.limit_in_bytes", "314572800\n"},
                {"/sys/fs/cgroup/memory/t/memory.usage_in_bytes", "298360832\n"},
                {"/sys/fs/cgroup/memory/t/memory.stat", v1Stat},
            });
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(root.Path()), kNone), 314572800u - (298360832u - 267452416u));

  test::TempDir v2;
  Lay(v2, {
              {"/proc/self/mountinfo", "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n"},
              {"/proc/self/cgroup", "0::/t\n"},
              {"/sys/fs/cgroup/t/memory.max", "314572800\n"},
              {"/sys/fs/cgroup/t/memory.current", "298360832\n"},
              {"/sys/fs/cgroup/t/memory.stat",
               "anon 6696960\nfile 291663872\nkernel 1200000\nshmem 0\nfile_mapped 135168\n"
               "active_anon 0\ninactive_anon 6619136\nactive_file 24162304\ninactive_file 267452416\n"
               "unevictable 0\n"},
          });
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(v2.Path()), kNone), 314572800u - (298360832u - 267452416u));

  // Figures read a moment apart may disagree: more cache than usage is no
  // usage, never a wrapped-around one. No memory.stat: the usage as it is.
  Lay(v2, {{"/sys/fs/cgroup/t/memory.current", "200000000\n"}});
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(v2.Path()), kNone), 314572800u);
  ::unlink((v2.Path() + "/sys/fs/cgroup/t/memory.stat").c_str());
  EXPECT_EQ(CgroupMemoryHeadroom(Cgroups(v2.Path()), kNone), 314572800u - 200000000u);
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

bool WriteText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

// A child control group of this process's own with a memory limit, removed
// when the object goes; `reason` says why none could be made.
struct LimitedGroup {
  std::string folder, procs, stat, reason;
  bool v2 = false;
  explicit LimitedGroup(std::uint64_t limitBytes) {
    std::string own;
    Cgroups().ForEachFolder("memory", [&](const std::string& f, bool version2) {
      if (own.empty()) {
        own = f;
        v2 = version2;
      }
    });
    if (own.empty()) {
      reason = "no memory controller in this process's control groups";
      return;
    }
    const std::string made = own + "/plorix-cache-" + std::to_string(::getpid());
    if (::mkdir(made.c_str(), 0755) != 0) {
      reason = "cannot make a child control group under " + own + ": " + std::strerror(errno);
      return;
    }
    folder = made;
    if (!WriteText(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), std::to_string(limitBytes))) {
      reason = "cannot set the group's memory limit";
      return;
    }
    procs = folder + "/cgroup.procs";
    stat = folder + "/memory.stat";
  }
  ~LimitedGroup() {
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
  // "sh -c" arguments that move the shell into the group, then run `command`.
  std::vector<std::string> Inside(const std::string& command) const {
    return {"-c", "echo $$ > '" + procs + "' && exec " + command};
  }
};

// End to end: a group whose file cache, filled by a write inside it, takes
// nearly all of its 128 MB limit. A quarter turn of a 13 MB picture still
// converts: the cache is room, as it is for the kernel and for any other
// program in the group.
TEST(Cgroups, AGroupFullOfFileCacheStillConverts) {
  LimitedGroup group(std::uint64_t{128} << 20);
  if (group.procs.empty()) GTEST_SKIP() << group.reason;
  test::TempDir dir;
  test::WriteFileBytes(dir / "big.jpg", test::EncodeJpeg(test::PhotoLike(2400, 1800)));
  test::ChildOptions options;
  options.cwd = dir.Path();
  options.env = {test::kNoUserConfig};
  options.args = group.Inside("dd if=/dev/zero of=fill bs=1M count=112 status=none");
  ASSERT_EQ(test::RunChild("/bin/sh", options).exitStatus, 0);
  // Only where the written pages stay as inactive file cache of the group
  // (not so on tmpfs, whose pages are swap-backed) does the case arise.
  const std::string stat = ReadSmallFile(group.stat);
  const std::string key = group.v2 ? "\ninactive_file " : "\ntotal_inactive_file ";
  const std::size_t at = ("\n" + stat).find(key);
  const unsigned long long inactive = at == std::string::npos ? 0 : std::stoull(("\n" + stat).substr(at + key.size()));
  if (inactive < (std::uint64_t{64} << 20))
    GTEST_SKIP() << "the written file is not held as the group's inactive file cache here (" << inactive << " bytes)";

  options.args = group.Inside("'" + std::string(PLORIX_EXE) + "' rot_90 big.jpg");
  const test::ChildResult r = test::RunChild("/bin/sh", options);
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_TRUE(test::Exists(dir / "big~ROT_90.jpg")) << r.out;
}

}  // namespace
}  // namespace plorix
