#include "settings/file_services.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/models/settings_key_by_key.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ListDir;
using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

void MakeFolder(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }

TEST(FreeFileName, NumbersBeforeTheLastDotOfTheName) {
  TempDir dir;
  MakeFolder(dir / "my.pics");
  for (const char* name :
       {"photo.jpg", "readme", "a.b.jpg", ".jpg", "my.pics/readme", "taken-1.jpg", "two.jpg", "two-1.jpg"}) {
    WriteFileText(dir / name, "x");
  }
  MakeFolder(dir / "photo-1.jpg");  // a folder does not take the name
  struct Case {
    std::string given, result;
  };
  const Case cases[] = {
      {"free.jpg", "free.jpg"},
      {"photo.jpg", "photo-1.jpg"},
      {"two.jpg", "two-2.jpg"},
      {"readme", "readme-1"},
      {"a.b.jpg", "a.b-1.jpg"},
      {".jpg", "-1.jpg"},
      {"my.pics/readme", "my.pics/readme-1"},
      {"taken-1.jpg", "taken-1-1.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(FreeFileName(dir / c.given), dir / c.result) << c.given;
}

TEST(DriveWritable, ProbesTheFolderOfThePathAndLeavesNothing) {
  TempDir dir;
  EXPECT_TRUE(DriveWritable(dir / "plorix.ini"));
  EXPECT_TRUE(DriveWritable("  " + (dir / "plorix.ini") + "  "));
  EXPECT_TRUE(ListDir(dir.Path()).empty());

  // Someone else's probe file stays; ours takes the next number.
  WriteFileText(dir / "~!789.~~~", "theirs");
  EXPECT_TRUE(DriveWritable(dir / "plorix.ini"));
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"~!789.~~~"});
  EXPECT_EQ(ReadFileText(dir / "~!789.~~~"), "theirs");
}

// Another run's probe takes the name between the search and the exclusive
// creation (made here at that very moment): the probe goes on to the next
// free number, and the folder counts as writable. A folder in the name's
// place, or a folder that takes no file, still refuses.
TEST(DriveWritable, ANameTakenMeanwhileMovesTheProbeToTheNextNumber) {
  TempDir dir;
  std::vector<std::string> tried;
  const auto takenFirst = [&](const std::string& name) {
    tried.push_back(name);
    if (tried.size() == 1) {
      WriteFileText(name, "another run's probe");
      return ProbeOutcome::NameTaken;
    }
    return ProbeNewFile(name);
  };
  EXPECT_TRUE(DriveWritable(dir / "plorix.ini", takenFirst));
  EXPECT_EQ(tried, (std::vector<std::string>{dir / "~!789.~~~", dir / "~!789-1.~~~"}));
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"~!789.~~~"});

  // The other run's probe already gone again when the creation fails.
  std::filesystem::remove(dir / "~!789.~~~");
  tried.clear();
  const auto goneAgain = [&](const std::string& name) {
    tried.push_back(name);
    return tried.size() == 1 ? ProbeOutcome::NameTaken : ProbeNewFile(name);
  };
  EXPECT_TRUE(DriveWritable(dir / "plorix.ini", goneAgain));
  EXPECT_EQ(tried.size(), 2u);
  EXPECT_TRUE(ListDir(dir.Path()).empty());

  // The real creation over a folder, and in a folder that is missing.
  MakeFolder(dir / "~!789.~~~");
  EXPECT_EQ(ProbeNewFile(dir / "~!789.~~~"), ProbeOutcome::Refused);
  EXPECT_EQ(ProbeNewFile(dir / "missing/~!789.~~~"), ProbeOutcome::Refused);
  WriteFileText(dir / "~!789-1.~~~", "x");
  EXPECT_EQ(ProbeNewFile(dir / "~!789-1.~~~"), ProbeOutcome::NameTaken);
  EXPECT_EQ(ReadFileText(dir / "~!789-1.~~~"), "x");
}

// Many probes of one folder at once, from threads as from runs: every one
// finds the folder writable, and none leaves a file.
TEST(DriveWritable, ConcurrentProbesOfOneFolderAllPass) {
  TempDir dir;
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i)
        if (!DriveWritable(dir / "plorix.ini")) ++refused;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST(DriveWritable, FalseWhereNoFileCanBeMade) {
  TempDir dir;
  MakeFolder(dir / "blocked");
  MakeFolder(dir / "blocked/~!789.~~~");  // a folder of the probe's name cannot be created over
  for (const std::string& path :
       {std::string(""), std::string("    "), std::string("/proc/plorix.ini"), std::string("/proc/self/x/plorix.ini"),
        dir / "missing/plorix.ini", dir / "blocked/plorix.ini"}) {
    EXPECT_FALSE(DriveWritable(path)) << '"' << path << '"';
  }
  EXPECT_EQ(ListDir(dir / "blocked"), std::vector<std::string>{"~!789.~~~"});
}

TEST(GuardedWrites, WriteTrimmedValuesAndSkipSilentlyWhenTheProbeFails) {
  TempDir dir;
  const std::string path = dir / "plorix.ini";
  IniWriteString(path, "S", "Padded", "  two words  ");
  IniWriteString(path, "S", "Empty", "   ");
  IniWriteString(path, "S", "Tab", "\tx\t ");
  IniWriteInteger(path, "S", "Int", 70);
  IniWriteBool(path, "S", "Yes", true);
  IniWriteBool(path, "S", "No", false);
  const std::string written = "[S]\r\nPadded=two words\r\nEmpty=\r\nTab=\tx\t\r\nInt=70\r\nYes=1\r\nNo=0\r\n";
  EXPECT_EQ(ReadFileText(path), written);
  EXPECT_EQ(IniReadInteger(path, "S", "Int", 0), 70);
  EXPECT_TRUE(IniReadBool(path, "S", "Yes", false));
  EXPECT_FALSE(IniReadBool(path, "S", "No", true));
  EXPECT_EQ(IniReadInteger(dir / "none.ini", "S", "Int", 5), 5);
  EXPECT_TRUE(IniReadBool(dir / "none.ini", "S", "Yes", true));

  // A folder that takes no probe: even a read-only settings file raises nothing.
  MakeFolder(dir / "~!789.~~~");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  IniWriteString(path, "S", "Padded", "changed");
  IniWriteInteger(path, "S", "Int", 1);
  IniWriteBool(path, "S", "Yes", false);
  EXPECT_EQ(ReadFileText(path), written);
  EXPECT_EQ(IniReadInteger(path, "S", "Int", 0), 70);
}

}  // namespace
}  // namespace plorix
