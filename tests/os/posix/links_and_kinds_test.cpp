// What only POSIX file systems have: symbolic links, FIFOs, sparse files
// and permission bits, as the platform layer sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/file_tests.h"
#include "os/path.h"
#include "runtime/dir_search.h"
#include "runtime/exceptions.h"
#include "support/folder_fixture.h"
#include "support/is_directory.h"
#include "support/models/ini_file.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

// A name counts as taken when something other than a folder sits there, with links followed first:
// "to-folder" is free just like the folder, while "dangling" is taken although neither a folder
// nor a regular file is behind it.
TEST(FileTests, FoldersAndLinksToFoldersDoNotTakeAName) {
  test::TempDir dir;
  test::WriteFileText(dir / "file", "x");
  ASSERT_TRUE(std::filesystem::create_directory(dir / "folder"));
  ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "to-folder").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  struct Case {
    std::string name;
    bool taken, folder, regular;
  };
  for (const Case& c : {Case{"file", true, false, true}, Case{"folder", false, true, false},
                        Case{"to-folder", false, true, false}, Case{"to-file", true, false, true},
                        Case{"dangling", true, false, false}, Case{"missing", false, false, false}}) {
    EXPECT_EQ(NameTaken(dir / c.name), c.taken) << c.name;
    EXPECT_EQ(IsDirectory(dir / c.name), c.folder) << c.name;
    EXPECT_EQ(IsRegularFile(dir / c.name), c.regular) << c.name;
  }
}

class PosixFolderTest : public test::FolderFixture {};

// The order is by name with case folded: '.' (0x2E) precedes '2' (0x32), so A.jpg comes before
// a2.JPG. The mask also matches .JPG and names with a leading dot.
TEST_F(PosixFolderTest, DeliversEveryKindSortedWithCaseFolded) {
  Touch("b.jpg");
  Touch("A.jpg");
  Touch("a2.JPG");
  Touch(".hidden.jpg");
  Touch("empty.jpg", "");
  Touch("notes.txt");
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "sub.jpg"));
  // A relative target is resolved against the link's own folder, so these links work whatever the
  // current directory is.
  ASSERT_EQ(::symlink("sub.jpg", (dir_ / "link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("b.jpg", (dir_ / "c.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_ / "dangling.jpg").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.jpg").c_str(), 0644), 0);

  const std::vector<DirEntry> entries = SearchDirectory(dir_.Path() + "/*.jpg");
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".hidden.jpg", "A.jpg", "a2.JPG", "b.jpg", "c.jpg",
                                                      "dangling.jpg", "empty.jpg", "fifo.jpg", "link.jpg", "sub.jpg"}));
  for (const DirEntry& e : entries) {
    SCOPED_TRACE(e.name);
    const bool folder = e.name == "sub.jpg" || e.name == "link.jpg";
    const bool regular = !folder && e.name != "fifo.jpg" && e.name != "dangling.jpg";
    EXPECT_EQ(e.isDirectory, folder);
    EXPECT_EQ(e.isRegular, regular);
    if (regular) {
      // c.jpg is a link to b.jpg and must report the target's 1 byte, not the 5 characters of the
      // link's text.
      EXPECT_EQ(e.size, e.name == "empty.jpg" ? 0u : 1u);
    }
  }
}

TEST_F(PosixFolderTest, SizesBeyondFourGigabytesAreKept) {
  const std::string big = dir_ / "big.jpg";
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // That is 4294967301 bytes: a size cut to 32 bits would come back as 5.
  const off_t size = (off_t{1} << 32) + 5;  // sparse: takes no disk space
  const bool sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "the file system does not take a sparse file that large";
  const auto entries = SearchDirectory(big);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, static_cast<std::uint64_t>(size));
}

TEST(ProfileFile, WritesKeepPermissionBitsAndFollowLinks) {
  TempDir dir;
  const std::string path = dir / "s.ini";
  WriteFileText(path, "[S]\r\nk=1\r\n");
  // Under a common umask such as 022 a newly created file would not get group write, so 0620 shows
  // that the bits were carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0620), 0);
  ASSERT_EQ(::symlink(path.c_str(), (dir / "link.ini").c_str()), 0);
  TIniFile(dir / "link.ini").WriteString("S", "k", "2");
  struct stat st {};
  // lstat looks at the link itself, so a write that replaced the link with a regular file would
  // show up here; stat below follows it to s.ini.
  ASSERT_EQ(::lstat((dir / "link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0620u);
  EXPECT_EQ(ReadFileText(path), "[S]\r\nk=2\r\n");
}

// Names that differ in case alone live side by side here.
TEST_F(PosixFolderTest, NameWithoutWildcardsGivesOneEntry) {
  Touch("a.jpg");
  Touch("A.jpg");
  Touch("Only.JPG");
  // An exact spelling wins even though both files match once case is folded.
  EXPECT_EQ(Names(SearchDirectory(dir_ / "a.jpg")), (std::vector<std::string>{"a.jpg"}));
  EXPECT_EQ(Names(SearchDirectory(dir_ / "A.jpg")), (std::vector<std::string>{"A.jpg"}));
  // No file has this exact spelling and two match when folded; the one expected is A.jpg, whose
  // 'A' (0x41) sorts before 'a' (0x61), though a.jpg was made first.
  EXPECT_EQ(Names(SearchDirectory(dir_ / "a.JPG")), (std::vector<std::string>{"A.jpg"}));
  EXPECT_EQ(Names(SearchDirectory(dir_ / "only.jpg")), (std::vector<std::string>{"Only.JPG"}));
  EXPECT_TRUE(SearchDirectory(dir_ / "b.jpg").empty());
}

}  // namespace
}  // namespace plorix
