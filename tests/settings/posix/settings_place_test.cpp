// Where the settings file is kept, end to end: beside the program while its
// folder takes a file, else in the user's settings folder, started from the
// file beside the program; nowhere when neither can be written. Root ignores
// permission bits, so a read-only view of the program folder (a private
// mount namespace) stands in for an installed copy's folder.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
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

}  // namespace
}  // namespace plorix
