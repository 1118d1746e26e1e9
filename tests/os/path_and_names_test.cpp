/*
 * Checks path splitting, file-kind tests and ASCII upper-casing against fixed expected values. The
 * path functions work on the text alone, so none of those paths has to exist, and one table feeds
 * the same row to four functions. The file-kind test makes real entries in a temporary folder
 * instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <filesystem>
#include <string>

#include "os/file_tests.h"
#include "os/path.h"
#include "runtime/rtl_strings.h"
#include "support/is_directory.h"
#include "support/test_support.h"

namespace plorix {
namespace {

// The folder part ends at the last "/"; on Windows also at the last "\"
// and after a drive letter's colon, while elsewhere "\" is a name's byte.
TEST(Path, PartsAfterTheLastSeparator) {
  // In each row dir + name gives back path, and so does noExt + ext; a new row should keep both
  // sums.
  struct Case {
    std::string path, dir, name, ext, noExt;
  };
  // A dot counts only after the last separator, so "/my.pics/readme" has no extension. A leading
  // dot counts too: ".jpg" is all extension and leaves an empty noExt.
  const Case cases[] = {
      {"/pics/photo.jpg", "/pics/", "photo.jpg", ".jpg", "/pics/photo"},
      {"/my.pics/readme", "/my.pics/", "readme", "", "/my.pics/readme"},
      {"a.b.jpg", "", "a.b.jpg", ".jpg", "a.b"},
      {".jpg", "", ".jpg", ".jpg", ""},
      {"/tmp/", "/tmp/", "", "", "/tmp/"},
      {"", "", "", "", ""},
#ifdef _WIN32
      {"C:\\pics\\photo.jpg", "C:\\pics\\", "photo.jpg", ".jpg", "C:\\pics\\photo"},
      {"C:/pics/photo.jpg", "C:/pics/", "photo.jpg", ".jpg", "C:/pics/photo"},
      {"C:\\my.pics\\readme", "C:\\my.pics\\", "readme", "", "C:\\my.pics\\readme"},
      {"C:photo.jpg", "C:", "photo.jpg", ".jpg", "C:photo"},
      {"C:", "C:", "", "", "C:"},
      {"\\\\server\\share\\a.b.JPG", "\\\\server\\share\\", "a.b.JPG", ".JPG", "\\\\server\\share\\a.b"},
      {"mixed/dir\\x.jpg", "mixed/dir\\", "x.jpg", ".jpg", "mixed/dir\\x"},
      {"dir.x\\name", "dir.x\\", "name", "", "dir.x\\name"},
#else
      {"C:\\pics\\photo.jpg", "", "C:\\pics\\photo.jpg", ".jpg", "C:\\pics\\photo"},
      {"dir.x\\name", "", "dir.x\\name", ".x\\name", "dir"},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(RemoveFileExt(c.path), c.noExt) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("/p/a.JPG", ".bmp"), "/p/a.bmp");
  // With no extension in the name the new one is appended; the dot in "/p.d" must not be taken for
  // its start.
  EXPECT_EQ(ChangeFileExt("/p.d/a", ".bmp"), "/p.d/a.bmp");
}

TEST(FileTests, FoldersDoNotTakeAName) {
  test::TempDir dir;
  test::WriteFileText(dir / "file", "x");
  ASSERT_TRUE(std::filesystem::create_directory(dir / "folder"));
  struct Case {
    std::string name;
    bool taken, folder, regular;
  };
  // The folder row is the telling one: it exists, yet NameTaken is false for it.
  for (const Case& c :
       {Case{"file", true, false, true}, Case{"folder", false, true, false}, Case{"missing", false, false, false}}) {
    EXPECT_EQ(NameTaken(dir / c.name), c.taken) << c.name;
    EXPECT_EQ(IsDirectory(dir / c.name), c.folder) << c.name;
    EXPECT_EQ(IsRegularFile(dir / c.name), c.regular) << c.name;
  }
}

TEST(RtlStrings, UpperCaseAsciiMovesOnlyAsciiLetters) {
  // Bytes 0xE0 and 0xFF are lower-case letters in Latin-1, so a locale-driven conversion could
  // alter them.
  EXPECT_EQ(UpperCaseAscii("Rot_90 \xe0\xff"), "ROT_90 \xe0\xff");
}

}  // namespace
}  // namespace plorix
