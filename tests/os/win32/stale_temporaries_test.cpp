// Which temporary files a run may remove on Windows: only those whose maker
// is certainly gone, in a folder of any name. The writer's hidden file of
// this live process tells the machine's digits; the rest is made here.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "os/win32/wide_text.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ListDir;
using test::TempDir;

std::string Hex(unsigned long long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016llx", value);
  return buf;
}

void Touch(const std::string& path) {
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  ::CloseHandle(h);
}

TEST(StaleTemporaries, OnlyFilesOfProcessesCertainlyGoneAreRemoved) {
  TempDir dir;
  // A process that has ended, with its true creation time.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  char command[] = "cmd.exe /c exit 0";
  ASSERT_TRUE(::CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                               &child));
  ::WaitForSingleObject(child.hProcess, INFINITE);
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(::GetProcessTimes(child.hProcess, &created, &exited, &kernel, &user));
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  const unsigned long long childCreated =
      (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;

  struct Case {
    std::string name;
    bool removed;
  };
  // A plain folder, and one whose name code page 1252 (as ctest starts
  // Wine) cannot spell: "Фото Été", where an ANSI listing finds nothing.
  for (const std::string sub : {"plain", "\xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE \xC3\x89t\xC3\xA9"}) {
    SCOPED_TRACE(sub);
    const std::string path = dir.Path() + "\\" + sub;
    const std::string folder = path + "\\";
    ASSERT_TRUE(::CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr));
    AtomicFileWriter live(folder + "out.jpg");
    live.Write("abc", 3);
    const std::vector<std::string> hidden = ListDir(path);
    ASSERT_EQ(hidden.size(), 1u);
    unsigned long pid = 0;
    std::string_view ownerView;
    ASSERT_TRUE(ParseTemporaryFileName(hidden[0], &pid, &ownerView)) << hidden[0];
    const std::string owner(ownerView);
    if (owner == std::string(64, '0')) GTEST_SKIP() << "the system does not tell who this process is";
    const std::string place = owner.substr(0, 48);

    const std::vector<Case> cases = {
        {TemporaryFileName(child.dwProcessId, 1, place + Hex(childCreated)), true},
        {TemporaryFileName(pid, 900, place + Hex(1)), true},  // this number, another creation
        {TemporaryFileName(pid, 901, owner), false},          // this process
        // another machine
        {TemporaryFileName(child.dwProcessId, 2, std::string(48, '3') + Hex(childCreated)), false},
        {TemporaryFileName(child.dwProcessId, 3, std::string(64, '0')), false},  // a maker that could not tell
    };
    std::vector<std::string> kept{hidden[0]};
    for (const Case& c : cases) {
      Touch(folder + c.name);
      if (!c.removed) kept.push_back(c.name);
    }
    std::sort(kept.begin(), kept.end());
    RemoveStaleTemporaries(folder);
    EXPECT_EQ(ListDir(path), kept);

    // The live writer's file was left alone: it still takes its name.
    EXPECT_TRUE(live.Commit(OutputMode::CreateNew));
    kept.erase(std::find(kept.begin(), kept.end(), hidden[0]));
    kept.push_back("out.jpg");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(ListDir(path), kept);
  }
}

}  // namespace
}  // namespace plorix
