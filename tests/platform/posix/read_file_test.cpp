#include "platform/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileContent content;
    EXPECT_EQ(ReadWholeFile(dir / c.name, content), c.outcome);
    EXPECT_EQ(BytesOf(content), c.content);
  }
}

// A device reports no size: it is read to its end all the same.
TEST(ReadWholeFile, DeviceWithoutSizeIsReadToItsEnd) {
  FileContent content;
  ASSERT_EQ(ReadWholeFile("/dev/null", content), ReadOutcome::Ok);
  EXPECT_EQ(content.size, 0u);
}

}  // namespace
}  // namespace plorix
