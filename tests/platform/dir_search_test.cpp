/*
 * Tests file lookup by mask in two layers. A table drives the pure name matcher, then a fixture
 * builds real folders and checks what SearchDirectory returns for a path whose last part is the
 * mask. The folder tests depend on POSIX calls for links, a FIFO and a sparse file, and on a file
 * system that keeps names differing only in case apart.
 */
#include "platform/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

TEST(MatchesMask, WildcardsCaseAndCharacters) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // The columns are name, pattern and expected result. A match must cover the whole name, so
  // a.jpg.bak fails against *.jpg. For abcbd against a*bd, the star first stops at the b in second
  // place, finds c instead of d, and has to grow to cover bc before bd fits.
  const Case table[] = {
      {"a.jpg", "*.jpg", true},
      {"IMG_0001.JPG", "*.jpg", true},  // camera names: letters match either case
      {"a.jpg", "*.JPG", true},
      {"a.jpeg", "*.jpg", false},
      {"a.jpg.bak", "*.jpg", false},
      {".hidden.jpg", "*.jpg", true},
      {"a.b.c", "*.c", true},
      {"a.b.c", "a*", true},  // dots are ordinary for *
      {"", "*", true},
      {"x", "", false},
      {"abc", "*.*", true},  // with or without a dot
      {".", "*.*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abbc", "a?c", false},
      {"a", "?", true},
      {"", "?", false},
      {"abcbd", "a*bd", true},  // the star must give back what it took
      {"abcbdx", "a*bd", false},
      {"ab", "a*b*", true},
      {"aXbXc", "a*b*c", true},
      {"abc", "***", true},
      {"report", "rep*t", true},
      {"\xc3\xa9.jpg", "?.jpg", true},    // one UTF-8 character is one ?
      {"\xc3\xa9.jpg", "??.jpg", false},  // ... not two
      {"\xe9.jpg", "?.jpg", true},        // not UTF-8: one byte is one ?
      {"\xe9\xe9.jpg", "??.jpg", true},
      {"\xf0\x9f\x98\x80x", "?x", true},  // four-byte character
      {"\xc3\xa9", "\xc3\x89", false},    // only ASCII letters fold
      {"\xc3\xa9X", "*x", true},
  };
  // Name and pattern are printed on failure, since the loop gives the rows no names of their own.
  for (const Case& c : table)
    EXPECT_EQ(MatchesMask(c.name, c.pattern), c.match) << '"' << c.name << "\" vs \"" << c.pattern << '"';
}

class SearchDirectoryTest : public ::testing::Test {
 protected:
  // The default content is one byte long, which is the size the listing test expects for ordinary
  // files.
  void Touch(const std::string& name, const std::string& content = "x") {
    test::WriteFileText(dir_ / name, content);
  }
  // Keeps the order of the entries, so comparing the result with a list checks the sorting as well
  // as the selection.
  static std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  // GoogleTest builds a new fixture object for each test, so files made by one test don't show up
  // in another.
  test::TempDir dir_;
};

TEST_F(SearchDirectoryTest, DeliversEveryKindSortedWithCaseFolded) {
  Touch("b.jpg");
  Touch("A.jpg");
  Touch("a2.JPG");
  Touch(".hidden.jpg");
  Touch("empty.jpg", "");
  Touch("notes.txt");
  ASSERT_EQ(::mkdir((dir_ / "sub.jpg").c_str(), 0755), 0);
  // Links are judged by their target: link.jpg must be reported as a folder and c.jpg as a regular
  // file with the one byte of b.jpg. The dangling link has no target, so it is listed but is
  // neither.
  ASSERT_EQ(::symlink("sub.jpg", (dir_ / "link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("b.jpg", (dir_ / "c.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir_ / "dangling.jpg").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.jpg").c_str(), 0644), 0);

  const std::vector<DirEntry> entries = SearchDirectory(dir_.Path() + "/*.jpg");
  // With case folded, A.jpg comes before a2.JPG because the dot (0x2E) sorts below the digit 2
  // (0x32). The hidden file leads for the same reason, its dot sorting below the letters.
  // notes.txt is the one name the mask drops.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".hidden.jpg", "A.jpg", "a2.JPG", "b.jpg", "c.jpg",
                                                      "dangling.jpg", "empty.jpg", "fifo.jpg", "link.jpg",
                                                      "sub.jpg"}));
  for (const DirEntry& e : entries) {
    SCOPED_TRACE(e.name);
    const bool folder = e.name == "sub.jpg" || e.name == "link.jpg";
    const bool regular = !folder && e.name != "fifo.jpg" && e.name != "dangling.jpg";
    EXPECT_EQ(e.isDirectory, folder);
    EXPECT_EQ(e.isRegular, regular);
    if (regular) {
      EXPECT_EQ(e.size, e.name == "empty.jpg" ? 0u : 1u);
    }
  }
}

TEST_F(SearchDirectoryTest, SizesBeyondFourGigabytesAreKept) {
  const std::string big = dir_ / "big.jpg";
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The size is 4294967301; cut to 32 bits it would come back as 5.
  const off_t size = (off_t{1} << 32) + 5;  // sparse: takes no disk space
  // The result is kept until the descriptor is closed, because GTEST_SKIP returns from the test at
  // once.
  const bool sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  if (!sized) GTEST_SKIP() << "the file system does not take a sparse file that large";
  const auto entries = SearchDirectory(big);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, static_cast<std::uint64_t>(size));
}

TEST_F(SearchDirectoryTest, NameWithoutWildcardsGivesOneEntry) {
  Touch("a.jpg");
  Touch("A.jpg");
  Touch("Only.JPG");
  EXPECT_EQ(Names(SearchDirectory(dir_ / "a.jpg")), (std::vector<std::string>{"a.jpg"}));
  EXPECT_EQ(Names(SearchDirectory(dir_ / "A.jpg")), (std::vector<std::string>{"A.jpg"}));
  // No file has exactly this spelling and both a.jpg and A.jpg fit with case folded, yet a single
  // entry is expected, A.jpg. The two lookups above show that an exact spelling wins over such a
  // match.
  EXPECT_EQ(Names(SearchDirectory(dir_ / "a.JPG")), (std::vector<std::string>{"A.jpg"}));
  EXPECT_EQ(Names(SearchDirectory(dir_ / "only.jpg")), (std::vector<std::string>{"Only.JPG"}));
  EXPECT_TRUE(SearchDirectory(dir_ / "b.jpg").empty());
}

TEST_F(SearchDirectoryTest, FoldersThatCannotBeSearchedGiveNothing) {
  Touch("a.jpg");
  ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0755), 0);
  EXPECT_TRUE(SearchDirectory(dir_ / "missing/*.jpg").empty());
  EXPECT_TRUE(SearchDirectory(dir_.Path() + "/").empty()) << "an empty pattern names nothing";
  EXPECT_TRUE(SearchDirectory(dir_ / "s*/a.jpg").empty()) << "wildcards in the folder part are not expanded";
  EXPECT_TRUE(SearchDirectory(dir_ / "a.jpg/*").empty()) << "a file is no folder";
  // Dots are ordinary characters to the matcher, so this list also shows that the folder's own
  // entries . and .. are left out.
  EXPECT_EQ(Names(SearchDirectory(dir_ / "*")), (std::vector<std::string>{"a.jpg", "sub"}));
}

}  // namespace
}  // namespace plorix
