// A run that succeeds on one image thread never fails on several: under an
// address-space limit (RLIMIT_AS) the batches run with 1, 2 and 4 jobs must
// give the same console text, exit status and files. The limits are ratios
// of the smallest one under which one job converts the whole batch, found
// by halving, so the test holds on any machine and build.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

struct Verdict {
  int exitStatus = -1;
  std::string out;
  std::map<std::string, std::string> outputs;  // name -> bytes

  bool operator==(const Verdict&) const = default;
};

class ThreadsUnderALimit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::UnderAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  }

  void PutBytes(const std::string& name, const test::Bytes& bytes) {
    test::WriteFileBytes(photos_ / name, bytes);
    sources_.push_back(name);
  }

  void Put(const std::string& name, const test::Image& image, bool progressive = false) {
    test::JpegOptions options;
    options.quality = 90;
    options.progressive = progressive;
    test::WriteFileBytes(photos_ / name, test::EncodeJpeg(image, options));
    sources_.push_back(name);
  }

  // One run; its outputs are taken away afterwards, so every run starts
  // from the same folder.
  Verdict Run(const std::string& op, std::uint64_t limitBytes, int jobs) {
    const test::ScopedEnvironment threads("PLORIX_JOBS", std::to_string(jobs));
    test::ChildOptions options;
    options.cwd = photos_.Path();
    options.args = {op, "*.jpg"};
    options.addressSpaceLimit = limitBytes;
    const test::ChildResult r = test::RunChild(program_.Exe(), options);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.signal, 0);
    Verdict v{r.exitStatus, test::MaskedReport(r.out), {}};
    for (const std::string& name : test::ListDir(photos_.Path())) {
      bool source = false;
      for (const std::string& s : sources_) source = source || s == name;
      if (source) continue;
      v.outputs[name] = test::ReadFileText(photos_ / name);
      ::unlink((photos_ / name).c_str());
    }
    return v;
  }

  // The smallest limit, within about 3 %, under which one job converts
  // every file.
  std::uint64_t OneJobLimit(const std::string& op) {
    std::uint64_t fails = std::uint64_t{16} << 20, works = std::uint64_t{2} << 30;
    const Verdict all = Run(op, 0, 1);
    EXPECT_EQ(all.exitStatus, 0);
    EXPECT_TRUE(Run(op, works, 1) == all) << "the batch needs more than 2 GB";
    while (works - fails > works / 32) {
      const std::uint64_t mid = fails + (works - fails) / 2;
      (Run(op, mid, 1) == all ? works : fails) = mid;
    }
    // What a start maps varies by a few pages from run to run (where the
    // kernel lays the stack): a limit found right at that edge is raised
    // until a second run at it converts every file too.
    while (!(Run(op, works, 1) == all)) works += works / 32;
    return works;
  }

  // At limits around the one-job limit every job count gives one verdict,
  // and above it that verdict is the whole batch converted.
  void ExpectSameVerdicts(const std::string& op) {
    const std::uint64_t one = OneJobLimit(op);
    const Verdict all = Run(op, 0, 1);
    for (const double ratio : {0.85, 1.15, 1.5}) {
      const auto limit = static_cast<std::uint64_t>(static_cast<double>(one) * ratio);
      SCOPED_TRACE("limit " + std::to_string(limit >> 20) + " MB, " + std::to_string(ratio) +
                   " x the one-job limit of " + std::to_string(one >> 20) + " MB");
      const Verdict sequential = Run(op, limit, 1);
      if (ratio > 1) {
        EXPECT_TRUE(sequential == all) << sequential.out;
      }
      for (const int jobs : {2, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        const Verdict parallel = Run(op, limit, jobs);
        EXPECT_EQ(parallel.exitStatus, sequential.exitStatus);
        EXPECT_EQ(parallel.out, sequential.out);
        EXPECT_TRUE(parallel.outputs == sequential.outputs);
      }
    }
  }

  // At the one-job limit itself and above it, every job count converts the
  // whole batch to the very outputs of one job.
  void ExpectEveryJobCountConverts(const std::string& op) {
    const std::uint64_t one = OneJobLimit(op);
    const Verdict all = Run(op, 0, 1);
    for (const double ratio : {1.0, 1.15, 1.3}) {
      const auto limit = static_cast<std::uint64_t>(static_cast<double>(one) * ratio);
      for (const int jobs : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs at " + std::to_string(ratio) + " x the one-job limit of " +
                     std::to_string(one >> 20) + " MB");
        const Verdict v = Run(op, limit, jobs);
        EXPECT_TRUE(v == all) << v.out;
      }
    }
  }

  test::Program program_;
  test::TempDir photos_;
  std::vector<std::string> sources_;
};

// One very large photo, one of 24 megapixels and a small one, each turned:
// a frame each, so at most one large file fits at a time.
TEST_F(ThreadsUnderALimit, LargePhotosTurned) {
  Put("a.jpg", test::PhotoLike(8000, 8000, 1));
  Put("b.jpg", test::PhotoLike(6000, 4000, 2));
  Put("c.jpg", test::PhotoLike(640, 480, 3));
  Put("d.jpg", test::PhotoLike(2400, 1600, 4), true);
  ExpectSameVerdicts("rot_90");
}

// Six ordinary photos of 2.5 megapixels or less, mirrored: streamed, so
// several fit side by side, and the threads' own costs decide. One is
// progressive: the decoder and the encoder each keep its whole picture's
// coefficients.
TEST_F(ThreadsUnderALimit, OrdinaryPhotosMirrored) {
  const int sizes[][2] = {{1920, 1280}, {1600, 1200}, {1024, 768}, {1920, 1080}, {1280, 960}, {1800, 1200}};
  unsigned seed = 0;
  for (const auto& size : sizes) {
    ++seed;
    Put("p" + std::to_string(seed) + ".jpg", test::PhotoLike(size[0], size[1], seed), seed == 4);
  }
  ExpectSameVerdicts("flip_horz");
  ExpectEveryJobCountConverts("flip_horz");
}

// Lossless moves of arithmetically coded photos, whose moved streams are
// many times their size: a move short of memory beside other files is done
// again alone, never given up for a re-encoding that one job would not make.
TEST_F(ThreadsUnderALimit, ArithmeticPhotosMovedLosslessly) {
  test::WriteFileText(program_.SettingsPath(), "[SAVE]\nYesLossless=1\n");
  const test::Bytes photo = test::LargestCoefficientsArithmetic(1536);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) PutBytes(name, photo);
  ExpectEveryJobCountConverts("flip_vert");
}

}  // namespace
}  // namespace plorix
