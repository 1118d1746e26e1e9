// A file that is replaced gets its new data on disk before its name, and the
// settings file is rewritten once per phase: the real executable under
// strace, which shows the order of the system calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::StraceWorks;
using test::TempDir;
using test::WriteFileText;

// For every name a run gave by rename: how many data flushes came between
// the previous rename and this one (by the file name, without the folder).
using FlushesByName = std::map<std::string, int>;

struct Traced {
  bool ran = false;
  FlushesByName renamed;             // outputs
  std::vector<int> settingsFlushes;  // per rewrite of plorix.ini, in order
  int probes = 0;                    // probe files made for the settings file
};

Traced RunTraced(const test::Program& program, const std::string& cwd, const std::string& args,
                 const std::string& log) {
  // LeakSanitizer cannot run under a tracer; the sanitizer build turns it off here.
  const std::string command = "cd '" + cwd +
                              "' && LC_ALL=C ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
                              "trace=fsync,fdatasync,rename,renameat,renameat2,open,openat -o '" +
                              log + "' '" + program.Exe() + "' " + args + " >/dev/null 2>&1";
  Traced traced;
  if (std::system(command.c_str()) != 0) return traced;
  traced.ran = true;
  std::ifstream in(log);
  std::string line;
  const std::regex rename(R"re(rename\w*\(.*"(?:[^"]*/)?([^"/]+)"(?:, [\w|]+)?\) = 0)re");
  int pending = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.find("fdatasync(") != std::string::npos || line.find("fsync(") != std::string::npos) {
      ++pending;
    } else if (line.find("~!789") != std::string::npos && line.find("O_EXCL") != std::string::npos) {
      ++traced.probes;
    } else if (std::regex_search(line, m, rename)) {
      if (m[1] == "plorix.ini") {
        traced.settingsFlushes.push_back(pending);
      } else {
        traced.renamed[m[1]] += pending;
      }
      pending = 0;
    }
  }
  return traced;
}

TEST(Durability, OnlyAReplacedFileIsFlushedAndBeforeItsRename) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  // Flushes are counted between renames in the order strace shows them: with
  // image threads a later file's flush may come before an earlier rename.
  const test::ScopedEnvironment sequential("PLORIX_JOBS", "1");
  const test::Program program;
  TempDir pics;
  TempDir logs;
  const test::Bytes jpeg = test::EncodeJpeg(test::PhotoLike(32, 24));
  test::WriteFileBytes(pics / "a.jpg", jpeg);
  test::WriteFileBytes(pics / "b.jpg", jpeg);
  auto settings = [&](bool add, bool overwrite) {
    WriteFileText(program.SettingsPath(), std::string("[SAVE]\r\nYesAddOperToFileName=") + (add ? "1" : "0") +
                                              "\r\nYesOverwrite=" + (overwrite ? "1" : "0") + "\r\n");
  };
  auto flushedOutputs = [](const Traced& t) { return t.renamed; };

  // Overwriting on, outputs not there yet: new names, nothing flushed.
  settings(true, true);
  Traced t = RunTraced(program, pics.Path(), "flip_horz '?.jpg'", logs / "1");
  ASSERT_TRUE(t.ran);
  EXPECT_EQ(flushedOutputs(t), (FlushesByName{{"a~FLIP_HORZ.jpg", 0}, {"b~FLIP_HORZ.jpg", 0}}));
  // The settings file: one probe and one flushed rewrite for each of the
  // start-up, the request, the start and the finish, and one probe first
  // that decides where the file is kept.
  EXPECT_EQ(t.settingsFlushes, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(t.probes, 5);

  // The same run again replaces both outputs: each is flushed before its rename.
  t = RunTraced(program, pics.Path(), "flip_horz '?.jpg'", logs / "2");
  EXPECT_EQ(flushedOutputs(t), (FlushesByName{{"a~FLIP_HORZ.jpg", 1}, {"b~FLIP_HORZ.jpg", 1}}));

  // Overwriting off: numbered new names, no flush.
  settings(true, false);
  t = RunTraced(program, pics.Path(), "flip_horz '?.jpg'", logs / "3");
  EXPECT_EQ(flushedOutputs(t), FlushesByName{});
  EXPECT_TRUE(test::Exists(pics / "a~FLIP_HORZ-1.jpg"));

  // Sources replaced by their own results.
  settings(false, true);
  t = RunTraced(program, pics.Path(), "rot_180 '?.jpg'", logs / "4");
  EXPECT_EQ(flushedOutputs(t), (FlushesByName{{"a.jpg", 1}, {"b.jpg", 1}}));
  EXPECT_NE(test::ReadFileBytes(pics / "a.jpg"), jpeg);

  // No argument: the start-up alone. A first run creates the file: a new
  // name, not flushed.
  t = RunTraced(program, pics.Path(), "", logs / "5");
  EXPECT_EQ(t.settingsFlushes, std::vector<int>{1});
  EXPECT_EQ(t.probes, 2);
  ASSERT_EQ(::unlink(program.SettingsPath().c_str()), 0);
  t = RunTraced(program, pics.Path(), "", logs / "6");
  EXPECT_EQ(t.settingsFlushes, std::vector<int>{0});
  EXPECT_TRUE(test::Exists(program.SettingsPath()));
}

}  // namespace
}  // namespace plorix
