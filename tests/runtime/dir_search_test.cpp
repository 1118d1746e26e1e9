#include "runtime/dir_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/folder_fixture.h"
#include "support/test_support.h"

namespace plorix {
namespace {

TEST(MatchesMask, WildcardsCaseAndCharacters) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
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
      // ЛЕТО.ФОТО against *.фото and *.ФОТО: Cyrillic letters only as written.
      {"\xd0\x9b\xd0\x95\xd0\xa2\xd0\x9e.\xd0\xa4\xd0\x9e\xd0\xa2\xd0\x9e", "*.\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe",
       false},
      {"\xd0\x9b\xd0\x95\xd0\xa2\xd0\x9e.\xd0\xa4\xd0\x9e\xd0\xa2\xd0\x9e", "*.\xd0\xa4\xd0\x9e\xd0\xa2\xd0\x9e", true},
      {"\xc3\xa9X", "*x", true},
  };
  for (const Case& c : table)
    EXPECT_EQ(MatchesMask(c.name, c.pattern), c.match) << '"' << c.name << "\" vs \"" << c.pattern << '"';
}

class SearchDirectoryTest : public test::FolderFixture {};

TEST_F(SearchDirectoryTest, FoldersThatCannotBeSearchedGiveNothing) {
  Touch("a.jpg");
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "sub"));
  EXPECT_TRUE(SearchDirectory(dir_ / "missing/*.jpg").empty());
  EXPECT_TRUE(SearchDirectory(dir_.Path() + "/").empty()) << "an empty pattern names nothing";
  EXPECT_TRUE(SearchDirectory(dir_ / "s*/a.jpg").empty()) << "wildcards in the folder part are not expanded";
  EXPECT_TRUE(SearchDirectory(dir_ / "a.jpg/*").empty()) << "a file is no folder";
  EXPECT_EQ(Names(SearchDirectory(dir_ / "*")), (std::vector<std::string>{"a.jpg", "sub"}));
}

}  // namespace
}  // namespace plorix
