// Large batches: the peak resident size of the program does not grow with
// the number of files, for many tiny files and for many real-sized photos.
// Bounds are on the ratio of peaks, never on time; each peak is the
// kernel's own figure for the run (ru_maxrss), so nothing is sampled.
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

struct Peak {
  long kb = 0;
  std::size_t lines = 0;
};

// Runs flip_horz over `count` copies of `jpeg` in a fresh folder.
Peak RunBatchOf(const test::Program& program, const test::Bytes& jpeg, int count) {
  test::TempDir dir;
  for (int i = 0; i < count; ++i) {
    // Appended, not "p" + ...: GCC 12 at -O3 reports a false -Wrestrict
    // overlap for a literal inserted before a short std::string.
    std::string name = "p";
    name += std::to_string(100000 + i);
    name += ".jpg";
    test::WriteFileBytes(dir / name, jpeg);
  }
  test::ChildOptions options;
  options.args = {"flip_horz", "*.jpg"};
  options.cwd = dir.Path();
  const test::ChildResult r = test::RunChild(program.Exe(), options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(test::ListDir(dir.Path()).size(), 2 * static_cast<std::size_t>(count));
  // No figure is a failed measurement, never a small peak.
  EXPECT_GT(r.maxRssKb, 0) << "measurement error: no peak for the run of " << count << " files";
  return Peak{r.maxRssKb, test::SplitCrLf(r.out).size()};
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::UnderAddressSanitizer())
      GTEST_SKIP() << "under AddressSanitizer the peak measures its quarantine, not the program";
  }

  void Compare(const std::string& what, const test::Bytes& jpeg, int few, int many) {
    const Peak small = RunBatchOf(program_, jpeg, few);
    const Peak large = RunBatchOf(program_, jpeg, many);
    if (small.kb <= 0 || large.kb <= 0) return;  // reported above
    EXPECT_EQ(small.lines, static_cast<std::size_t>(few) + 4);
    EXPECT_EQ(large.lines, static_cast<std::size_t>(many) + 4);
    std::cout << what << ": peak " << small.kb << " kB for " << few << " files, " << large.kb << " kB for " << many
              << " files\n";
    RecordProperty(what + "PeakKbFew", static_cast<int>(small.kb));
    RecordProperty(what + "PeakKbMany", static_cast<int>(large.kb));
    // Generous: the list of names grows (some tens of bytes a file), nothing else may.
    EXPECT_LE(large.kb, small.kb * 5 / 4 + 4096) << what;
  }

  test::Program program_;
};

TEST_F(LoadTest, TenThousandTinyFiles) { Compare("Tiny", test::EncodeJpeg(test::PhotoLike(16, 12)), 100, 10000); }

TEST_F(LoadTest, FiftyPhotos) { Compare("Photo", test::EncodeJpeg(test::PhotoLike(1600, 1200, 7)), 5, 50); }

}  // namespace
}  // namespace plorix
