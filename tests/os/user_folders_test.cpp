// The per-user settings folder each system names, and making folders there.
#include "os/user_folders.h"

#include <string>

#include <gtest/gtest.h>

#include "support/is_directory.h"
#include "support/test_support.h"

namespace plorix {
namespace {

#if defined(_WIN32)
const char kDelimiter = '\\';
#else
const char kDelimiter = '/';
#endif

TEST(UserFolders, TheSystemsSettingsFolderEndsInADelimiter) {
  test::TempDir dir;
#if defined(_WIN32)
  const test::ScopedEnvironment appData("APPDATA", dir.Path());
  EXPECT_EQ(UserConfigFolder(), dir.Path() + "\\");
#else
  const test::ScopedEnvironment home("HOME", dir.Path());
  {
    // The variable's value has no trailing delimiter, so the one expected at the end is added by
    // UserConfigFolder.
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", dir / "xdg");
    EXPECT_EQ(UserConfigFolder(), dir / "xdg/");
  }
  // An empty or relative XDG_CONFIG_HOME counts as unset, which leaves .config under HOME.
  for (const char* ignored : {"", "relative/xdg"}) {
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(UserConfigFolder(), dir / ".config/") << ignored;
  }
  // With neither variable giving a folder the result is empty, not a lone delimiter or a path
  // relative to the current directory.
  const test::ScopedEnvironment config("XDG_CONFIG_HOME", "");
  const test::ScopedEnvironment noHome("HOME", "");
  EXPECT_EQ(UserConfigFolder(), "");
#endif
}

TEST(UserFolders, MakeFoldersMakesEveryMissingLevelOrSaysItCannot) {
  test::TempDir dir;
  const std::string deep = dir.Path() + kDelimiter + "a" + kDelimiter + "b" + kDelimiter + "plorix" + kDelimiter;
  EXPECT_TRUE(MakeFolders(deep));
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_TRUE(MakeFolders(deep));  // there already
  test::WriteFileText(dir / "file", "not a folder");
  // A regular file in the middle of the path stops the levels below it from being made; as the
  // last level it fails too, so a name that merely exists is not enough.
  EXPECT_FALSE(MakeFolders(dir.Path() + kDelimiter + "file" + kDelimiter + "plorix" + kDelimiter));
  EXPECT_FALSE(MakeFolders(dir.Path() + kDelimiter + "file"));
}

}  // namespace
}  // namespace plorix
