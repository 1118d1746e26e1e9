#include "platform/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace plorix {
namespace {

// What each kind of name gives, for both callers: the JPEG loader reads
// anything but a folder, the settings file only regular files (a FIFO would
// block the run).
TEST(ReadWholeFile, WhatEachKindOfNameGives) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "empty", {});
  test::Bytes big(3 * 4096 + 1);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  test::WriteFileBytes(dir / "big", big);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  struct Case {
    std::string name;
    FileKinds kinds;
    ReadFileResult result;
  };
  const Case cases[] = {
      {"empty", FileKinds::Regular, ReadFileResult::Ok},
      {"big", FileKinds::Regular, ReadFileResult::Ok},
      {"big", FileKinds::AnyButFolders, ReadFileResult::Ok},
      {"missing", FileKinds::Regular, ReadFileResult::Missing},
      {"missing", FileKinds::AnyButFolders, ReadFileResult::Missing},
      {"folder", FileKinds::Regular, ReadFileResult::CannotOpen},
      {"folder", FileKinds::AnyButFolders, ReadFileResult::CannotOpen},
      {"fifo", FileKinds::Regular, ReadFileResult::CannotOpen},  // never read, so never blocks
      {"big/below", FileKinds::AnyButFolders, ReadFileResult::CannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.kinds == FileKinds::Regular ? " (regular only)" : ""));
    FileBytes bytes;
    EXPECT_EQ(ReadWholeFile(dir / c.name, c.kinds, bytes), c.result);
    if (c.result != ReadFileResult::Ok) {
      EXPECT_EQ(bytes.size, 0u);
      continue;
    }
    const test::Bytes expected = c.name == "big" ? big : test::Bytes{};
    EXPECT_EQ(test::Bytes(bytes.data(), bytes.data() + bytes.size), expected);
    EXPECT_EQ(bytes.View().size(), expected.size());
  }
}

// A device reports no size: it is read to its end all the same.
TEST(ReadWholeFile, DeviceWithoutSizeIsReadToItsEnd) {
  FileBytes bytes;
  ASSERT_EQ(ReadWholeFile("/dev/null", FileKinds::AnyButFolders, bytes), ReadFileResult::Ok);
  EXPECT_EQ(bytes.size, 0u);
  EXPECT_EQ(ReadWholeFile("/dev/null", FileKinds::Regular, bytes), ReadFileResult::CannotOpen);
}

}  // namespace
}  // namespace plorix
