// Which temporary files a run may remove: only those whose maker is
// certainly gone. The names are made here from what /proc tells about this
// machine and these processes, independently of the writer's own code.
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

}  // namespace
}  // namespace plorix
