#include "os/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include <string>

#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

test::Bytes BytesOf(const FileContent& content) {
  return test::Bytes(content.bytes.get(), content.bytes.get() + content.size);
}

// What each kind of name gives; the content is whole across block sizes.
TEST(ReadWholeFile, WhatEachKindOfNameGives) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "empty", {});
  test::Bytes big(3 * 4096 + 1);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  test::WriteFileBytes(dir / "big", big);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  // A FIFO without a writer would block an ordinary open for good.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  struct Case {
    std::string name;
    ReadOutcome outcome;
    test::Bytes content;
  };
  const Case cases[] = {
      {"empty", ReadOutcome::Ok, {}},
      {"big", ReadOutcome::Ok, big},
      {"missing", ReadOutcome::Missing, {}},
      {"folder", ReadOutcome::CannotOpen, {}},
      {"big/below", ReadOutcome::CannotOpen, {}},
      {"fifo", ReadOutcome::CannotOpen, {}},
      {"/dev/null", ReadOutcome::CannotOpen, {}},
      {"/dev/zero", ReadOutcome::CannotOpen, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileContent content;
    const std::string path = c.name[0] == '/' ? c.name : dir / c.name;
    EXPECT_EQ(ReadWholeFile(path, content, SIZE_MAX), c.outcome);
    EXPECT_EQ(BytesOf(content), c.content);
  }
}

// A file is read only as far as the caller's memory allows: one larger by
// its size (a sparse file of 1 GB) fails before its bytes are laid out, one
// that never ends (a /proc file reports no size) stops at the bound.
TEST(ReadWholeFile, NoMoreThanTheGivenBytes) {
  test::TempDir dir;
  const test::Bytes small(5000, 7);
  test::WriteFileBytes(dir / "small", small);
  FileContent content;
  ASSERT_EQ(ReadWholeFile(dir / "small", content, small.size()), ReadOutcome::Ok);
  EXPECT_EQ(BytesOf(content), small);
  EXPECT_THROW(ReadWholeFile(dir / "small", content, small.size() - 1), EOutOfMemory);

  ASSERT_EQ(::truncate((dir / "small").c_str(), off_t{1} << 30), 0);
  EXPECT_THROW(ReadWholeFile(dir / "small", content, std::size_t{100} << 20), EOutOfMemory);

  // Reports size 0 and its lines keep coming.
  EXPECT_THROW(ReadWholeFile("/proc/self/maps", content, 16), EOutOfMemory);
  ASSERT_EQ(ReadWholeFile("/proc/self/maps", content, SIZE_MAX), ReadOutcome::Ok);
  EXPECT_GT(content.size, 16u);
}

}  // namespace
}  // namespace plorix
