// Which temporary files a run may remove: only those whose maker is
// certainly gone. The names are made here from what /proc tells about this
// machine and these processes, independently of the writer's own code.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/atomic_file.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ListDir;
using test::TempDir;

std::string Hex(unsigned long long value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, value);
  return buf;
}

unsigned long long Namespace(const std::string& kind) {
  char buf[64] = {};
  const ssize_t n = ::readlink(("/proc/self/ns/" + kind).c_str(), buf, sizeof buf - 1);
  if (n <= 0) return 0;
  const std::string link(buf, static_cast<std::size_t>(n));
  return std::stoull(link.substr(link.find('[') + 1));
}

// Field 22 of /proc/<pid>/stat.
unsigned long long StartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stoull(field);
}

// This machine, boot and namespaces, as the first 48 digits of a name's owner.
std::string Place() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string boot, digits;
  std::getline(in, boot);
  for (char c : boot)
    if (c != '-') digits += c;
  return digits + Hex(Namespace("pid"), 8) + Hex(Namespace("time"), 8);
}

std::string Name(pid_t pid, const std::string& place, unsigned long long start, unsigned n = 1) {
  return TemporaryFileName(static_cast<unsigned long>(pid), n, place + Hex(start, 16));
}

// A child that waits until it is told to end (its standard input closes).
struct WaitingChild {
  pid_t pid = -1;
  int toChild = -1;
  WaitingChild() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char c;
      while (::read(fds[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    toChild = fds[1];
  }
  void End() {
    if (toChild >= 0) ::close(toChild);
    toChild = -1;
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  ~WaitingChild() { End(); }
};

TEST(StaleTemporaries, OnlyFilesOfProcessesCertainlyGoneAreRemoved) {
  const std::string place = Place();
  if (place.size() != 48 || Namespace("pid") == 0) GTEST_SKIP() << "/proc does not tell the boot and namespaces";
  WaitingChild alive;
  ASSERT_GT(alive.pid, 0);
  WaitingChild ended;
  ASSERT_GT(ended.pid, 0);
  const unsigned long long endedStart = StartTime(ended.pid);
  ended.End();  // its number is free now (or another process's, with another start)
  const pid_t self = ::getpid();
  const std::string otherBoot = std::string(32, '1') + place.substr(32);
  const std::string otherPidSpace = place.substr(0, 32) + Hex(Namespace("pid") ^ 1, 8) + place.substr(40);

  struct Case {
    std::string what;
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"this process", Name(self, place, StartTime(self)), false},
      {"a live process", Name(alive.pid, place, StartTime(alive.pid)), false},
      {"an ended process", Name(ended.pid, place, endedStart), true},
      {"this number, started at another time", Name(self, place, StartTime(self) + 1, 2), true},
      {"a live number, started at another time", Name(alive.pid, place, StartTime(alive.pid) + 7), true},
      {"another boot or machine", Name(ended.pid, otherBoot, endedStart), false},
      {"another pid namespace", Name(ended.pid, otherPidSpace, endedStart), false},
      {"a run that could not tell who it was", Name(ended.pid, std::string(48, '0'), 0), false},
  };
  TempDir dir;
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    ASSERT_TRUE(ParseTemporaryFileName(c.name)) << c.name;
    test::WriteFileText(dir / c.name, c.what);
    if (!c.removed) kept.push_back(c.name);
  }
  // Names of that form that are no regular files, and names not of that form.
  const std::string folderName = Name(ended.pid, place, endedStart, 3);
  const std::string linkName = Name(ended.pid, place, endedStart, 4);
  ASSERT_EQ(::mkdir((dir / folderName).c_str(), 0755), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / linkName).c_str()), 0);
  const std::string userFile = ".plorix-" + std::to_string(ended.pid) + "-5-abc.tmp";
  test::WriteFileText(dir / userFile, "mine");
  kept.insert(kept.end(), {folderName, linkName, userFile});
  std::sort(kept.begin(), kept.end());

  RemoveStaleTemporaries(dir.Path() + "/");
  EXPECT_EQ(ListDir(dir.Path()), kept);
}

// State field (3) of /proc/<pid>/stat; '?' when it cannot be read.
char State(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A maker that ended but that its parent (this test) has not reaped yet
// still has its number and start time; it writes nothing more, so its file
// is stale. The kernel says when the child has ended (waitid with WNOWAIT
// leaves it a zombie).
TEST(StaleTemporaries, AMakerEndedButNotYetReapedIsGone) {
  const std::string place = Place();
  if (place.size() != 48 || Namespace("pid") == 0) GTEST_SKIP() << "/proc does not tell the boot and namespaces";
  WaitingChild zombie;
  ASSERT_GT(zombie.pid, 0);
  const std::string name = Name(zombie.pid, place, StartTime(zombie.pid));
  TempDir dir;
  test::WriteFileText(dir / name, "left by a killed run");

  RemoveStaleTemporaries(dir.Path() + "/");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{name}) << "its maker still runs";

  ::close(zombie.toChild);
  zombie.toChild = -1;
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie.pid), &info, WEXITED | WNOWAIT), 0);
  ASSERT_EQ(State(zombie.pid), 'Z');
  RemoveStaleTemporaries(dir.Path() + "/");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{});
  zombie.End();  // reaped only now
}

// A process in a pid namespace of its own that still sees the /proc of the
// namespace it came from (`unshare -pf` without --mount-proc): its number
// there names another process, so it cannot tell who it is. Its names hold
// only zeros (kept by every sweep, as the first test shows) and it removes
// nothing.
TEST(StaleTemporaries, ARunThatSeesAnotherNamespacesProcCannotTellWhoItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "a pid namespace needs root here";
  const TemporaryOwner here = ReadTemporaryOwner();
  ASSERT_TRUE(here.known) << "this process sees its own /proc";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    ::close(fds[0]);
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(77);
    const pid_t inner = ::fork();  // the first process of the new namespace
    if (inner == 0) {
      const TemporaryOwner owner = ReadTemporaryOwner();
      const std::string report = (owner.known ? "known " : "unknown ") + owner.digits;
      const bool written = ::write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
      ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ::waitpid(inner, &status, 0);
    ::_exit(inner > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buf[128];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no new pid namespace can be made here";
  EXPECT_EQ(report, "unknown " + std::string(kTemporaryOwnerDigits, '0'));
}

// The program itself, started by `unshare -pf` without --mount-proc, beside a
// file that a run of that namespace would have left and that names a number
// no process of the namespace has: a run judging from the foreign /proc
// would take it for stale. It stays.
TEST(StaleTemporaries, ARunInAnotherPidNamespaceRemovesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "unshare -p needs root here";
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/unshare";
  TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", test::EncodeJpeg(test::PhotoLike(16, 16)));
  // Made inside the namespace: its boot, pid and time namespace numbers in
  // the owner's form, for process 999 (the namespace holds two processes).
  const std::string script =
      "set -e; hex() { printf %08x \"$(readlink /proc/self/ns/$1 | tr -dc 0-9)\"; }; "
      "owner=$(tr -d '\\n-' </proc/sys/kernel/random/boot_id)$(hex pid)$(hex time)0000000000000001; "
      "echo stale >.plorix-999-1-$owner.tmp; exec \"$0\" rot_90 a.jpg";
  test::ChildOptions options;
  options.cwd = dir.Path();
  options.args = {"-pf", "sh", "-c", script, PLORIX_EXE};
  options.env = {test::kNoUserConfig};
  const test::ChildResult r = test::RunChild("/usr/bin/unshare", options);
  if (r.exitStatus != 0 && !test::Exists(dir / "a~ROT_90.jpg"))
    GTEST_SKIP() << "unshare -pf cannot run here: " << r.err;
  const std::vector<std::string> names = ListDir(dir.Path());
  ASSERT_EQ(names.size(), 3u) << r.err;
  EXPECT_EQ(names[0].substr(0, 13), ".plorix-999-1");
  EXPECT_TRUE(ParseTemporaryFileName(names[0])) << names[0];
  EXPECT_EQ(names[1], "a.jpg");
  EXPECT_EQ(names[2], "a~ROT_90.jpg");
}

}  // namespace
}  // namespace plorix
