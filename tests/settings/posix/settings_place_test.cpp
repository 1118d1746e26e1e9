// Where the settings file is kept, end to end: beside the program while its
// folder takes a file, else in the user's settings folder, started from the
// file beside the program; nowhere when neither can be written. Root ignores
// permission bits, so a read-only view of the program folder (a private
// mount namespace) stands in for an installed copy's folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

using Names = std::vector<std::string>;
using test::IniValue;

const std::string kIni =
    "[JPG]\r\nCompressionQuality=60\r\n[SAVE]\r\nYesAddOperToFileName=0\r\nYesOverwrite=0\r\n[MINE]\r\nKept=yes\r\n";

std::string WithoutTimes(const std::string& text) {
  static const std::regex times("(^|\n)(Start|Finish)=[^\r\n]+");
  return std::regex_replace(text, times, "$1$2=<time>");
}

class SettingsPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFileBytes(photos_ / "a.jpg", test::EncodeJpeg(test::PhotoLike(48, 32))); }

  // The program's folder cannot be written by the run (as /usr/bin for an
  // ordinary user); false when this machine cannot arrange that.
  bool ReadOnlyProgramFolder(test::ChildOptions& options) {
    if (::geteuid() != 0) return ::chmod(program_.Dir().c_str(), 0555) == 0;
    if (!test::ReadOnlyViewsAvailable()) return false;
    options.readOnlyFolder = program_.Dir();
    return true;
  }

  test::ChildResult Run(test::ChildOptions options, const std::vector<std::string>& env) {
    options.args = {"rot_270", "*.jpg"};
    options.cwd = photos_.Path();
    options.env = env;
    return test::RunChild(program_.Exe(), options);
  }

  test::Program program_;
  test::TempDir photos_;
  test::TempDir home_;
};

TEST_F(SettingsPlaceTest, AnInstalledCopyKeepsTheSettingsInTheUsersFolderStartedFromTheFileBesideIt) {
  test::WriteFileText(program_.SettingsPath(), kIni);
  test::ChildOptions options;
  if (!ReadOnlyProgramFolder(options)) GTEST_SKIP() << "no read-only folder can be arranged here";
  const std::string config = home_ / "config";
  const std::string userFile = config + "/plorix/plorix.ini";

  // The first run makes the folders and the file, from the values beside the
  // program: quality 60, no operation in the name, no overwriting.
  test::ChildResult r = Run(options, {"XDG_CONFIG_HOME=" + config});
  ASSERT_FALSE(r.setupFailed);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(test::ListDir(photos_.Path()), (Names{"a-1.jpg", "a.jpg"}));
  EXPECT_EQ(test::ReadFileText(program_.SettingsPath()), kIni);
  EXPECT_EQ(test::ListDir(program_.Dir()), (Names{"plorix", "plorix.ini"}));
  const std::string made = test::ReadFileText(userFile);
  EXPECT_EQ(IniValue(made, "JPG", "CompressionQuality"), "60");
  EXPECT_EQ(IniValue(made, "MINE", "Kept"), "yes");
  EXPECT_EQ(IniValue(made, "OPERATION_LAST", "Operation"), "ROT_270");
  struct stat st {};
  ASSERT_EQ(::stat((config + "/plorix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // It holds the very bytes the same run gives a portable copy whose file
  // started alike: the same phases and repairs.
  {
    test::Program portable;
    test::TempDir photos;
    test::WriteFileBytes(photos / "a.jpg", test::ReadFileBytes(photos_ / "a.jpg"));
    test::WriteFileText(portable.SettingsPath(), kIni);
    test::ChildOptions same;
    same.args = {"rot_270", "*.jpg"};
    same.cwd = photos.Path();
    ASSERT_EQ(test::RunChild(portable.Exe(), same).exitStatus, 0);
    EXPECT_EQ(WithoutTimes(made), WithoutTimes(test::ReadFileText(portable.SettingsPath())));
  }

  // From then on that file is the one read and rewritten, and the file
  // beside the program is no longer copied.
  test::WriteFileText(userFile, "[SAVE]\r\nYesAddOperToFileName=1\r\n");
  r = Run(options, {"XDG_CONFIG_HOME=" + config});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(test::Exists(photos_ / "a~ROT_270.jpg"));
  EXPECT_EQ(IniValue(test::ReadFileText(userFile), "JPG", "CompressionQuality"), "70");
  EXPECT_EQ(IniValue(test::ReadFileText(userFile), "MINE", "Kept"), std::nullopt);
  EXPECT_EQ(test::ReadFileText(program_.SettingsPath()), kIni);
}

// Without a file beside the program the user's file starts from the
// defaults; XDG_CONFIG_HOME counts only when it is an absolute path, else
// the folder is $HOME/.config.
TEST_F(SettingsPlaceTest, WithoutAFileBesideTheProgramTheUsersFileStartsFromTheDefaults) {
  test::ChildOptions options;
  if (!ReadOnlyProgramFolder(options)) GTEST_SKIP() << "no read-only folder can be arranged here";
  struct Case {
    std::vector<std::string> env;
    std::string userFile;
  };
  const Case cases[] = {
      {{"XDG_CONFIG_HOME=" + home_ / "xdg"}, home_ / "xdg/plorix/plorix.ini"},
      {{"XDG_CONFIG_HOME=", "HOME=" + home_.Path()}, home_ / ".config/plorix/plorix.ini"},
      {{"XDG_CONFIG_HOME=relative/folder", "HOME=" + home_.Path() + "/"}, home_ / ".config/plorix/plorix.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0]);
    ::unlink(c.userFile.c_str());
    const test::ChildResult r = Run(options, c.env);
    ASSERT_FALSE(r.setupFailed);
    EXPECT_EQ(r.exitStatus, 0);
    const std::string made = test::ReadFileText(c.userFile);
    EXPECT_EQ(IniValue(made, "JPG", "CompressionQuality"), "70");
    EXPECT_EQ(IniValue(made, "SAVE", "YesAddOperToFileName"), "1");
    EXPECT_EQ(IniValue(made, "ABOUT", "Version"), "1.02  (18.09.2007)");
    EXPECT_EQ(test::ListDir(program_.Dir()), Names{"plorix"});
  }
  EXPECT_FALSE(test::Exists(photos_ / "relative"));
}

// Neither folder can be written: the run takes the values beside the
// program and writes nothing anywhere, as a read-only medium always did.
TEST_F(SettingsPlaceTest, WhenTheUsersFolderCannotBeMadeOrWrittenNothingIsWritten) {
  test::WriteFileText(program_.SettingsPath(), kIni);
  test::ChildOptions options;
  if (!ReadOnlyProgramFolder(options)) GTEST_SKIP() << "no read-only folder can be arranged here";
  test::WriteFileText(home_ / "file", "a file where a folder would be");
  ASSERT_EQ(::mkdir((home_ / "blocked").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home_ / "blocked/plorix").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home_ / "blocked/plorix/~!789.~~~").c_str(), 0755), 0);  // the probe fails
  const Names homeBefore = test::ListDir(home_.Path());
  for (const std::string& config : {home_ / "file/config", home_ / "blocked"}) {
    SCOPED_TRACE(config);
    const test::ChildResult r = Run(options, {"XDG_CONFIG_HOME=" + config});
    ASSERT_FALSE(r.setupFailed);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(test::ReadFileText(program_.SettingsPath()), kIni);
    EXPECT_EQ(test::ListDir(home_.Path()), homeBefore);
    EXPECT_EQ(test::ListDir(home_ / "blocked/plorix"), Names{"~!789.~~~"});
    EXPECT_TRUE(test::Exists(photos_ / "a-1.jpg"));  // the values beside the program
    ::unlink((photos_ / "a-1.jpg").c_str());
  }
}

// A copy in a folder that takes a file keeps its settings there, whatever
// the user's folder holds: it neither reads nor makes the user's file.
TEST_F(SettingsPlaceTest, APortableCopyKeepsItsOwnFile) {
  test::WriteFileText(program_.SettingsPath(), kIni);
  const std::string config = home_ / "config";
  ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((config + "/plorix").c_str(), 0755), 0);
  const std::string theirs = "[JPG]\r\nCompressionQuality=95\r\n[SAVE]\r\nYesAddOperToFileName=1\r\n";
  test::WriteFileText(config + "/plorix/plorix.ini", theirs);
  const test::ChildResult r = Run({}, {"XDG_CONFIG_HOME=" + config});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(test::Exists(photos_ / "a-1.jpg"));
  EXPECT_EQ(IniValue(test::ReadFileText(program_.SettingsPath()), "OPERATION_LAST", "Operation"), "ROT_270");
  EXPECT_EQ(test::ReadFileText(config + "/plorix/plorix.ini"), theirs);

  const test::ChildResult again = Run({}, {"XDG_CONFIG_HOME=" + home_ / "unmade"});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_FALSE(test::Exists(home_ / "unmade"));
}

// Runs started together probe the program's folder at the same moment and
// may pick the same probe name: the one whose exclusive creation then fails
// takes the next number and still keeps its settings beside the program,
// never in the user's file. Four runs at a time, a hundred times each; the
// two files differ in whether the operation goes into the output's name.
TEST_F(SettingsPlaceTest, RunsStartedTogetherAllKeepTheirSettingsBesideTheProgram) {
  test::WriteFileText(program_.SettingsPath(), kIni);  // outputs a-1.jpg
  const std::string config = home_ / "config";
  ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((config + "/plorix").c_str(), 0700), 0);
  const std::string theirs = "[SAVE]\r\nYesAddOperToFileName=1\r\n";  // would output a~ROT_270.jpg
  test::WriteFileText(config + "/plorix/plorix.ini", theirs);
  constexpr int kRuns = 4;
  const std::string script =
      "i=0; beside=0; user=0; while [ $i -lt 100 ]; do i=$((i+1)); \"$0\" rot_270 a.jpg >/dev/null 2>&1; "
      "[ -e a-1.jpg ] && beside=$((beside+1)); [ -e a~ROT_270.jpg ] && user=$((user+1)); "
      "rm -f a-1.jpg a~ROT_270.jpg; done; echo $beside $user";
  std::vector<std::unique_ptr<test::TempDir>> folders;
  std::vector<std::string> results(kRuns);
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r) {
    folders.push_back(std::make_unique<test::TempDir>());
    test::WriteFileBytes(*folders.back() / "a.jpg", test::ReadFileBytes(photos_ / "a.jpg"));
  }
  for (int r = 0; r < kRuns; ++r) {
    runs.emplace_back([&, r] {
      test::ChildOptions options;
      options.cwd = folders[static_cast<std::size_t>(r)]->Path();
      options.args = {"-c", script, program_.Exe()};
      options.env = {"XDG_CONFIG_HOME=" + config};
      results[static_cast<std::size_t>(r)] = test::RunChild("/bin/sh", options).out;
    });
  }
  for (std::thread& t : runs) t.join();
  for (const std::string& result : results) EXPECT_EQ(result, "100 0\n");
  EXPECT_EQ(test::ReadFileText(config + "/plorix/plorix.ini"), theirs);
  EXPECT_EQ(test::ListDir(program_.Dir()), (Names{"plorix", "plorix.ini"}));
}

// Everything under a folder, links not followed: each entry's kind, owner,
// mode and, for a file, its bytes; for a link, where it points.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> seen;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    const std::string path = entry.path().string();
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string what = path + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += " " + test::ReadFileText(path);
    if (S_ISLNK(st.st_mode)) what += " -> " + std::filesystem::read_symlink(entry.path()).string();
    seen.push_back(what);
  }
  std::sort(seen.begin(), seen.end());
  return seen;
}

// A per-user folder that another user could have planted or could change is
// neither read nor written, and nothing is made in another user's home, as
// ssh judges its own folder. The run then takes the values beside the
// program (here a-1.jpg: no operation in the name, no overwriting), writes
// no settings anywhere, and says so in one line on standard error. Root
// stands for the user; uid 65534 ("nobody") for another user.
TEST_F(SettingsPlaceTest, AFolderOthersCouldChangeIsNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to arrange";
  test::WriteFileText(program_.SettingsPath(), kIni);
  test::ChildOptions options;
  if (!ReadOnlyProgramFolder(options)) GTEST_SKIP() << "no read-only folder can be arranged here";
  constexpr uid_t kOther = 65534;
  // Read by a planted file, these would replace every source.
  const std::string planted = "[SAVE]\r\nYesOverwrite=1\r\nYesAddOperToFileName=0\r\n";
  const std::string notes = home_ / "notes.txt";
  struct Case {
    std::string what;
    std::function<void(const std::string& config)> arrange;
    std::string unsafe;  // the path the line names, below home_
    std::string why;
    bool home = false;  // HOME rather than XDG_CONFIG_HOME names the folder
  };
  const auto folder = [](const std::string& path, mode_t mode, uid_t owner) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  };
  const Case cases[] = {
      {"another user's folder in a folder writable by all, its file a link to the user's notes",
       [&](const std::string& c) {
         folder(c, 0777, 0);
         folder(c + "/plorix", 0755, kOther);
         ASSERT_EQ(::symlink(notes.c_str(), (c + "/plorix/plorix.ini").c_str()), 0);
       },
       "config/plorix", "belongs to another user"},
      {"a file planted in another user's folder",
       [&](const std::string& c) {
         folder(c, 0755, 0);
         folder(c + "/plorix", 0700, kOther);
         test::WriteFileText(c + "/plorix/plorix.ini", planted);
       },
       "config/plorix", "belongs to another user"},
      {"the user's folder, writable by all",
       [&](const std::string& c) {
         folder(c, 0755, 0);
         folder(c + "/plorix", 0777, 0);
         test::WriteFileText(c + "/plorix/plorix.ini", planted);
       },
       "config/plorix", "can be written by other users"},
      {"the user's folder, writable by its group",
       [&](const std::string& c) {
         folder(c, 0755, 0);
         folder(c + "/plorix", 0770, 0);
       },
       "config/plorix", "can be written by other users"},
      {"a folder above writable by all, the folder still to make", [&](const std::string& c) { folder(c, 0777, 0); },
       "config", "can be written by other users"},
      {"a folder above of another user",
       [&](const std::string& c) {
         folder(c, 0755, kOther);
         folder(c + "/plorix", 0700, 0);
         test::WriteFileText(c + "/plorix/plorix.ini", planted);
       },
       "config", "belongs to another user"},
      {"the user's own folder, its file a link",
       [&](const std::string& c) {
         folder(c, 0755, 0);
         folder(c + "/plorix", 0700, 0);
         ASSERT_EQ(::symlink(notes.c_str(), (c + "/plorix/plorix.ini").c_str()), 0);
       },
       "config/plorix/plorix.ini", "a symbolic link"},
      {"another user's home (root with that user's HOME)", [&](const std::string& c) { folder(c, 0755, kOther); },
       "config", "the home folder of another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string config = home_ / "config";
    std::filesystem::remove_all(config);
    test::WriteFileText(notes, "[SAVE]\r\nmy notes\r\n");
    c.arrange(config);
    if (HasFatalFailure()) return;
    const std::vector<std::string> before = Tree(home_.Path());
    const std::vector<std::string> env =
        c.home ? std::vector<std::string>{"XDG_CONFIG_HOME=", "HOME=" + config}
               : std::vector<std::string>{"XDG_CONFIG_HOME=" + config, "HOME=" + home_.Path()};
    const test::ChildResult r = Run(options, env);
    ASSERT_FALSE(r.setupFailed);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(test::ListDir(photos_.Path()), (Names{"a-1.jpg", "a.jpg"}));
    EXPECT_EQ(r.err, "plorix: " + home_ / c.unsafe + ": " + c.why +
                         "; the settings there are not used, and this run saves none\n");
    EXPECT_EQ(Tree(home_.Path()), before);
    EXPECT_EQ(test::ReadFileText(program_.SettingsPath()), kIni);
    for (const std::string& name : test::ListDir(photos_.Path()))
      if (name != "a.jpg") ::unlink((photos_ / name).c_str());
  }
}

// What the rule still allows: folders above that belong to root, and one
// writable by all with the sticky bit (as /tmp), where nobody else can move
// what is ours. The folder is made there (mode 0700) and used.
TEST_F(SettingsPlaceTest, AStickyFolderAboveStillTakesTheUsersFolder) {
  test::ChildOptions options;
  if (!ReadOnlyProgramFolder(options)) GTEST_SKIP() << "no read-only folder can be arranged here";
  const std::string config = home_ / "shared";
  ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(config.c_str(), 01777), 0);
  const test::ChildResult r = Run(options, {"XDG_CONFIG_HOME=" + config});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(IniValue(test::ReadFileText(config + "/plorix/plorix.ini"), "OPERATION_LAST", "Operation"), "ROT_270");
}

}  // namespace
}  // namespace plorix
