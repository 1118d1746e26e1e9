// What a source costs is what its picture and its kept metadata need, not
// what its file holds: bytes after the end of the image are never read, and
// metadata whose bookkeeping would not fit ends in the out-of-memory report
// before it is laid out, never in the kernel's killer. Limits are ratios of
// the smallest address-space limit (RLIMIT_AS) under which the plain file
// converts, found by halving; what a run touched is the kernel's own figure
// (ru_maxrss).
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

class SourceMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::UnderAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  }

  test::ChildResult Run(const std::string& source, std::uint64_t limitBytes) {
    test::ChildOptions options;
    options.cwd = dir_.Path();
    options.args = {"flip_horz", source};
    options.addressSpaceLimit = limitBytes;
    const test::ChildResult r = test::RunChild(program_.Exe(), options);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.signal, 0) << "a run is never killed";
    return r;
  }

  // The output of `source`, taken away so that the next run writes it again.
  test::Bytes TakeOutput(const std::string& stem) {
    const std::string path = dir_ / (stem + "~FLIP_HORZ.jpg");
    test::Bytes bytes;
    if (::access(path.c_str(), F_OK) == 0) bytes = test::ReadFileBytes(path);
    ::unlink(path.c_str());
    return bytes;
  }

  // The smallest limit, within about 3 %, under which `source` converts.
  std::uint64_t OneFileLimit(const std::string& source, const std::string& stem) {
    std::uint64_t fails = std::uint64_t{8} << 20, works = std::uint64_t{2} << 30;
    EXPECT_EQ(Run(source, works).exitStatus, 0) << "the file needs more than 2 GB";
    TakeOutput(stem);
    while (works - fails > works / 32) {
      const std::uint64_t mid = fails + (works - fails) / 2;
      const bool converted = Run(source, mid).exitStatus == 0;
      TakeOutput(stem);
      (converted ? works : fails) = mid;
    }
    return works;
  }

  test::Program program_;
  test::TempDir dir_;
};

// A photo followed by two gigabytes of nothing (a sparse file) converts
// under a limit a little above what the photo alone needs, to the photo's
// own output.
TEST_F(SourceMemory, BytesAfterTheEndOfTheImageCostNothing) {
  test::JpegOptions progressive;
  progressive.progressive = true;
  const struct {
    const char* stem;
    test::Bytes jpeg;
  } cases[] = {{"baseline", test::EncodeJpeg(test::PhotoLike(640, 480, 5))},
               {"progressive", test::EncodeJpeg(test::PhotoLike(640, 480, 6), progressive)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string plain = std::string(c.stem) + ".jpg";
    const std::string sparse = std::string(c.stem) + "_sparse.jpg";
    test::WriteFileBytes(dir_ / plain, c.jpeg);
    test::WriteFileBytes(dir_ / sparse, c.jpeg);
    ASSERT_EQ(::truncate((dir_ / sparse).c_str(), std::int64_t{2} << 30), 0);

    const std::uint64_t limit = OneFileLimit(plain, c.stem);
    ASSERT_EQ(Run(plain, 0).exitStatus, 0);
    const test::Bytes expected = TakeOutput(c.stem);
    ASSERT_FALSE(expected.empty());
    const auto above = static_cast<std::uint64_t>(static_cast<double>(limit) * 1.1);
    const test::ChildResult r = Run(sparse, above);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(TakeOutput(std::string(c.stem) + "_sparse"), expected);
  }
}

// A header of a million three-byte comments, kept with YesKeepMetadata: under
// a limit twice what the file needs without the key, its bookkeeping does not
// fit, and the run says so before laying it out (what it touched stays far
// below the limit); without a limit it converts.
TEST_F(SourceMemory, ManyTinySegmentsKeptEndInTheOutOfMemoryReport) {
  const test::Bytes picture = test::EncodeJpeg(test::PhotoLike(320, 240, 7));
  const test::Bytes comment = {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
  test::Bytes file(picture.begin(), picture.begin() + 2);
  constexpr int kComments = 1000000;
  file.reserve(picture.size() + comment.size() * kComments);
  for (int i = 0; i < kComments; ++i) file.insert(file.end(), comment.begin(), comment.end());
  file.insert(file.end(), picture.begin() + 2, picture.end());
  test::WriteFileBytes(dir_ / "c.jpg", file);

  const std::uint64_t plain = OneFileLimit("c.jpg", "c");
  test::WriteFileText(program_.SettingsPath(), "[SAVE]\nYesKeepMetadata=1\n");
  const std::uint64_t limit = 2 * plain;
  const test::ChildResult refused = Run("c.jpg", limit);
  EXPECT_EQ(refused.exitStatus, 1) << refused.out;
  EXPECT_NE(refused.out.find("Exception EOutOfMemory"), std::string::npos) << refused.out;
  EXPECT_TRUE(TakeOutput("c").empty());
  ASSERT_GT(refused.maxRssKb, 0) << "measurement error";
  EXPECT_LT(static_cast<std::uint64_t>(refused.maxRssKb) * 1024, limit / 2)
      << "the bookkeeping was laid out before the budget was asked";

  const test::ChildResult kept = Run("c.jpg", 0);
  EXPECT_EQ(kept.exitStatus, 0) << kept.out;
  EXPECT_GT(TakeOutput("c").size(), comment.size() * kComments) << "every comment is carried";
}

}  // namespace
}  // namespace plorix
