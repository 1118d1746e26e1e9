// The codes of "JPEG error #N" that the README's table lists, each met by
// running the program on a file damaged the way the table says. A sound
// file goes first in every run: the batch ends at the damaged one with the
// report, exit status 1 and the sound file's output kept.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec_test_util.h"
#include "driver_test_util.h"
#include "support/damaged_jpegs.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::kClosing;
using drivertest::kOpening;
using drivertest::Photo;
using test::Bytes;

std::string Report(const std::string& code) { return drivertest::Report("EJPEG", "JPEG error #" + code); }

TEST(ErrorCodes, EachCodeOfTheTableComesFromTheDamageItNames) {
  const Bytes good = Photo(64, 48);
  test::JpegOptions progressive;
  progressive.progressive = true;
  test::JpegOptions arithmetic;
  arithmetic.arithmetic = true;

  struct Case {
    std::string code;  // "" for a file that converts
    std::string damage;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // The damaged files the codec's tests hold to the library; an empty file
  // is not listed (below, the one emptied during the run).
  for (test::DamagedJpeg& d : test::DamagedJpegs(good))
    if (!d.bytes.empty()) cases.push_back({std::to_string(d.number), d.damage, std::move(d.bytes)});
  ASSERT_FALSE(cases.empty());
  cases.push_back(
      {"1000", "501 scans", test::WithScanCount(test::EncodeJpeg(test::PhotoLike(8, 8, 3), progressive), 501)});
  cases.push_back({"", "arithmetic coding", test::EncodeJpeg(test::PhotoLike(64, 48, 2), arithmetic)});
  cases.push_back({"", "cut inside the scan", drivertest::CutInScan(good)});
  test::Program program;
  for (const Case& c : cases) {
    SCOPED_TRACE("#" + c.code + ": " + c.damage);
    test::TempDir dir;
    test::WriteFileBytes(dir / "a.jpg", good);
    test::WriteFileBytes(dir / "b.jpg", c.bytes);
    test::ChildOptions options;
    options.args = {"flip_horz", "*.jpg"};
    options.cwd = dir.Path();
    const test::ChildResult r = test::RunChild(program.Exe(), options);
    const std::string first = kOpening + "a~FLIP_HORZ.jpg  -> Ok\r\n";
    if (c.code.empty()) {
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.out, first + "b~FLIP_HORZ.jpg  -> Ok\r\n" + kClosing);
    } else {
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(test::MaskedReport(r.out), first + Report(c.code));
      EXPECT_FALSE(test::Exists(dir / "b~FLIP_HORZ.jpg"));
    }
    EXPECT_TRUE(test::Exists(dir / "a~FLIP_HORZ.jpg"));
  }
}

// #41, an empty file: empty files are not listed, so the code comes only
// from a file emptied after the listing. The program is held at its first
// result line by a full pipe (one file after the other: the second is not
// read yet) while the second file is emptied.
TEST(ErrorCodes, AFileEmptiedAfterTheListingGives41) {
  const test::ScopedEnvironment sequential("PLORIX_JOBS", "1");
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", Photo(24, 16));
  test::WriteFileBytes(dir / "b.jpg", Photo(24, 16, 2));
  test::FullPipe pipe(kOpening.size());
  if (!pipe.Ready()) GTEST_SKIP() << "pipe capacity cannot be set";
  std::string out;
  test::ChildOptions options;
  options.args = {"flip_horz", "*.jpg"};
  options.cwd = dir.Path();
  pipe.GiveTo(options);
  options.whileRunning = [&](int pid) {
    pipe.CloseWriteEnd();
    EXPECT_TRUE(test::WaitForName(dir.Path(), "a~FLIP_HORZ.jpg", pid)) << "the program ended first";
    EXPECT_EQ(::truncate((dir / "b.jpg").c_str(), 0), 0);
    out = pipe.ReadToEnd();
  };
  const test::ChildResult r = test::RunChild(program.Exe(), options);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(test::MaskedReport(out), kOpening + "a~FLIP_HORZ.jpg  -> Ok\r\n" + Report("41"));
}

}  // namespace
}  // namespace plorix
