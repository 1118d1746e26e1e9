// The pieces of a worker among many machines: the list of files it takes,
// the share of them that is its own, and the line it reports for each.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/file_list.h"
#include "driver/run_report.h"
#include "driver/shard.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using Paths = std::vector<std::string>;

TEST(FileList, LinesOrNulSeparatedPathsAsTheyStand) {
  struct Case {
    std::string text;
    ListSeparator separator;
    Paths files;
  };
  const Case cases[] = {
      {"", ListSeparator::Line, {}},
      {"a.jpg\nb c.jpg\n", ListSeparator::Line, {"a.jpg", "b c.jpg"}},
      // No line feed at the end; CR LF; empty lines; blanks kept.
      {"a.jpg\r\n\n\n  lead.jpg \r\nlast.jpg", ListSeparator::Line, {"a.jpg", "  lead.jpg ", "last.jpg"}},
      // A byte order mark is no part of the first name, elsewhere it is.
      {"\xEF\xBB\xBF\xD0\xB0.jpg\n\xEF\xBB\xBFx", ListSeparator::Line, {"\xD0\xB0.jpg", "\xEF\xBB\xBFx"}},
      // NUL-separated: a line break and a CR are parts of names.
      {std::string("line\nbreak.jpg\0cr\r\0\0last", 25), ListSeparator::Nul, {"line\nbreak.jpg", "cr\r", "last"}},
      {"a.jpg\nb.jpg\n", ListSeparator::Nul, {"a.jpg\nb.jpg\n"}},
      {"-dash.jpg\n--shard\n", ListSeparator::Line, {"-dash.jpg", "--shard"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseFileList(c.text, c.separator), c.files);
  }
}

TEST(FileList, ReadFromAFileOrToldWhyNot) {
  test::TempDir dir;
  test::WriteFileText(dir / "list.txt", "a.jpg\nb.jpg\n");
  Paths files;
  std::string why;
  ASSERT_TRUE(ReadFileList(dir / "list.txt", ListSeparator::Line, files, why)) << why;
  EXPECT_EQ(files, (Paths{"a.jpg", "b.jpg"}));
  files.clear();
  EXPECT_FALSE(ReadFileList(dir / "missing.txt", ListSeparator::Line, files, why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_FALSE(ReadFileList(dir.Path(), ListSeparator::Line, files, why)) << "a folder";
  EXPECT_EQ(why, "Is a directory");
}

TEST(Shard, KOfNIsReadStrictly) {
  struct Case {
    const char* text;
    bool valid;
    std::uint32_t index, count;
  };
  const Case cases[] = {
      {"1/1", true, 1, 1},    {"3/7", true, 3, 7},
      {"7/7", true, 7, 7},    {"4294967295/4294967295", true, 4294967295u, 4294967295u},
      {"0/3", false, 0, 0},   {"4/3", false, 0, 0},
      {"1/0", false, 0, 0},   {"1/4294967296", false, 0, 0},
      {"", false, 0, 0},      {"3", false, 0, 0},
      {"/3", false, 0, 0},    {"1/", false, 0, 0},
      {" 1/3", false, 0, 0},  {"+1/3", false, 0, 0},
      {"1/3/5", false, 0, 0}, {"1of3", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Shard> shard = ParseShard(c.text);
    ASSERT_EQ(shard.has_value(), c.valid);
    if (!shard) continue;
    EXPECT_EQ(shard->index, c.index);
    EXPECT_EQ(shard->count, c.count);
  }
}

// The hash is fixed for good: machines of different builds must agree on
// every file's share, so these values never change.
TEST(Shard, TheHashAndTheSharesAreFixed) {
  // FNV-1a's published test vectors.
  EXPECT_EQ(Fnv1a64(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(Fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(Fnv1a64("foobar"), 0x85944171F73967E8ull);
  // Worked out apart from this code, by the formula the header gives.
  struct Case {
    const char* path;
    std::uint32_t of3, of7;
  };
  const Case cases[] = {
      {"a.jpg", 1, 1},        {"2024/b.jpg", 3, 3},   {"\xD0\xBF\xD1\x80\xD0\xB8.jpg", 1, 4},
      {"IMG_0001.JPG", 3, 1}, {"IMG_0002.JPG", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ShareOf(c.path, 3), c.of3);
    EXPECT_EQ(ShareOf(c.path, 7), c.of7);
  }
}

TEST(Shard, ThePathIsTakenAsUtf8WithSlashes) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"a.jpg", "a.jpg"},
      {"./a.jpg", "a.jpg"},
      {"2024\\06\\b.jpg", "2024/06/b.jpg"},
      {"2024//06/./b.jpg", "2024/06/b.jpg"},
      {"../x/a.jpg", "../x/a.jpg"},
      {"/srv/photos/a.jpg", "srv/photos/a.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ShardKey(c.path), c.key);
    EXPECT_EQ(ShareOf(c.path, 7), ShareOf(c.key, 7));
  }
}

// Every file is in exactly one share of N, and sequential camera names
// spread over the shares: none is empty or holds twice its due.
TEST(Shard, EveryFileFallsInExactlyOneShareAndTheSharesAreEven) {
  Paths paths;
  for (int folder = 0; folder < 10; ++folder)
    for (int i = 1; i <= 100; ++i)
      paths.push_back(std::to_string(2015 + folder) + "/IMG_" + std::string(4 - std::to_string(i).size(), '0') +
                      std::to_string(i) + ".JPG");
  for (const std::uint32_t n : {1u, 2u, 3u, 7u, 16u}) {
    SCOPED_TRACE(n);
    std::map<std::uint32_t, std::size_t> sizes;
    for (const std::string& path : paths) {
      std::size_t in = 0;
      for (std::uint32_t k = 1; k <= n; ++k) in += InShard(path, {k, n}) ? 1 : 0;
      EXPECT_EQ(in, 1u) << path;
      ++sizes[ShareOf(path, n)];
    }
    ASSERT_EQ(sizes.size(), n);
    for (const auto& [share, size] : sizes) {
      EXPECT_GT(size, paths.size() / n / 2) << share;
      EXPECT_LT(size, paths.size() / n * 2) << share;
    }
  }
}

TEST(RunReport, OneJsonObjectALine) {
  struct Case {
    ReportEntry entry;
    std::string line;
  };
  const Case cases[] = {
      {{"photos/a.jpg", "photos/a~ROT_90.jpg", FileStatus::Ok, "", 1234, 1200, 15},
       R"({"source":"photos/a.jpg","output":"photos/a~ROT_90.jpg","status":"ok","cause":null,)"
       R"("bytes_in":1234,"bytes_out":1200,"ms":15})"},
      {{"a.jpg", "a~FIT_1920.jpg", FileStatus::Skipped, "its output is not older than it", 10, 0, 0},
       R"({"source":"a.jpg","output":"a~FIT_1920.jpg","status":"skipped","cause":"its output is not older than it",)"
       R"("bytes_in":10,"bytes_out":0,"ms":0})"},
      {{"tiny.jpg", "", FileStatus::Refused, "4 x 4 pixels cannot be divided by 8", 300, 0, 2},
       R"({"source":"tiny.jpg","output":null,"status":"refused","cause":"4 x 4 pixels cannot be divided by 8",)"
       R"("bytes_in":300,"bytes_out":0,"ms":2})"},
      {{"say \"x\"\n.jpg", "", FileStatus::Failed, "not a JPEG \"file\"", 0, 0, 18446744073709551615ull},
       R"({"source":"say \"x\"\n.jpg","output":null,"status":"failed","cause":"not a JPEG \"file\"",)"
       R"("bytes_in":0,"bytes_out":0,"ms":18446744073709551615})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReportLine(c.entry), c.line + "\n");
  }
}

}  // namespace
}  // namespace plorix
