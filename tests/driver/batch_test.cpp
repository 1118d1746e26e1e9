// The batch run end to end: the real executable on real JPEG files.
#include "driver/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <regex>

#include <gtest/gtest.h>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using Lines = std::vector<std::string>;
using drivertest::kOpening;
using drivertest::kSeparator;
using drivertest::ReferenceJpeg;
using drivertest::RunTool;
using test::Bytes;
using test::IniValue;

// Only a batch that ran to its end has this shape: the result lines stand between Start and
// Finish, framed by separators. A batch ended by a failure has no Finish, so its tests compare the
// opening and the report instead.
Lines Batch(const Lines& fileLines) {
  Lines lines{kSeparator, "Start"};
  lines.insert(lines.end(), fileLines.begin(), fileLines.end());
  lines.push_back("Finish");
  lines.push_back(kSeparator);
  return lines;
}

// Each call writes the same ref.bmp in the work folder and reads it back at once, so a later call
// may replace it. A grayscale source is asked for with -colors, which makes djpeg write a palette
// bitmap instead of a 24-bit one. The paths are quoted for the shell, so they must not hold a
// single quote themselves.
Bytes ReferenceBmp(const std::string& source, bool gray, const test::TempDir& work) {
  const std::string bmp = work / "ref.bmp";
  RunTool("djpeg -bmp " + std::string(gray ? "-colors 236 " : "") + "-outfile '" + bmp + "' '" + source + "'");
  return test::ReadFileBytes(bmp);
}

// Googletest builds a new fixture for each test, so settings and photos never pass from one test
// to the next. Within a test they stay: a second run sees the first run's outputs and the settings
// file as it was left. Reference files go to work_, because anything extra in photos_ would be
// matched by the masks and show up in the folder listings.
class BatchTest : public ::testing::Test {
 protected:
  // All three sources have both sides above 16 pixels, so div_16 accepts them, and none has both
  // sides a multiple of 16, so the incomplete blocks at the edges are covered too.
  static Bytes Colour() { return test::EncodeJpeg(test::PhotoLike(37, 21, 3)); }
  static Bytes Gray() { return test::EncodeJpeg(test::GrayLike(29, 19, 2)); }
  static Bytes Progressive() {
    test::JpegOptions options;
    options.progressive = true;
    return test::EncodeJpeg(test::PhotoLike(40, 26, 5), options);
  }

  void Put(const std::string& name, const Bytes& bytes) { test::WriteFileBytes(photos_ / name, bytes); }
  // The flags are written as 0 or 1: Settings(false, true) gives YesAddOperToFileName=0 and
  // YesOverwrite=1. It has to be called before the run that should obey it.
  void Settings(bool addOperation, bool overwrite) {
    test::WriteFileText(program_.SettingsPath(), "[SAVE]\nYesAddOperToFileName=" + std::to_string(addOperation) +
                                                     "\nYesOverwrite=" + std::to_string(overwrite) + "\n");
  }
  // The arguments are the operation, the mask and, if wanted, the quality. A relative mask is
  // resolved against cwd.
  test::Program::Result RunIn(const std::string& cwd, const std::vector<std::string>& args) {
    return program_.Run(args, cwd);
  }
  // Read from disk at each call, so it shows what the latest run recorded.
  std::string Ini() const { return test::ReadFileText(program_.SettingsPath()); }

  test::Program program_;
  test::TempDir photos_;
  test::TempDir work_;
};

// Three ways to match nothing: no such name, no such folder, and a name whose file is empty. None
// of them is a failure, so the status stays 0 and the run has both its times.
TEST_F(BatchTest, MaskMatchingNothingSaysSoAndRecordsTheRun) {
  Put("empty.jpg", {});
  for (const std::string mask : {"*.png", "missing/*.jpg", "empty.jpg"}) {
    SCOPED_TRACE(mask);
    const auto r = RunIn(photos_.Path(), {"flip_horz", mask});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(test::SplitCrLf(r.out), Batch({"Files not found : " + mask}));
    // A missing key and an empty value both become "", so either one fails the check.
    EXPECT_NE(IniValue(Ini(), "OPERATION_LAST", "Start").value_or(""), "");
    EXPECT_NE(IniValue(Ini(), "OPERATION_LAST", "Finish").value_or(""), "");
  }
  EXPECT_EQ(test::ListDir(photos_.Path()), Lines{"empty.jpg"});
}

TEST_F(BatchTest, OnlyNonEmptyRegularFilesAreListedHiddenOnesIncluded) {
  Put("a.jpg", Colour());
  Put(".h.jpg", Colour());
  Put("empty.jpg", {});
  ASSERT_EQ(::mkdir((photos_ / "sub.jpg").c_str(), 0755), 0);
  // The link's target is relative to the link's own folder, so lnk.jpg leads to the folder sub.jpg
  // and must be left out like it.
  ASSERT_EQ(::symlink("sub.jpg", (photos_ / "lnk.jpg").c_str()), 0);
  // Opening a FIFO for reading would wait for a writer forever.
  ASSERT_EQ(::mkfifo((photos_ / "pipe.jpg").c_str(), 0644), 0);

  // The direct call comes before the run, because the run's outputs match *.jpg as well and would
  // lengthen the list.
  EXPECT_EQ(ListSourceFiles(photos_ / "*.jpg"), (Lines{photos_ / ".h.jpg", photos_ / "a.jpg"}));
  const auto r = RunIn(photos_.Path(), {"flip_vert", "*.jpg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({".h~FLIP_VERT.jpg  -> Ok", "a~FLIP_VERT.jpg  -> Ok"}));
}

// Masks ignore case: *.jpg finds b.JPG, and A.JPG finds a.jpg. Output names follow the name on
// disk, down to the case of a kept extension, and the console shows them without their folder.
TEST_F(BatchTest, MaskWithRelativeOrAbsoluteFolderWritesBesideTheSources) {
  ASSERT_EQ(::mkdir((photos_ / "in").c_str(), 0755), 0);
  Put("in/a.jpg", Colour());
  Put("in/b.JPG", Colour());
  auto r = RunIn(photos_.Path(), {"flip_horz", "in/*.jpg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a~FLIP_HORZ.jpg  -> Ok", "b~FLIP_HORZ.JPG  -> Ok"}));

  // No working folder is given here, so the absolute mask alone must lead to the source and to the
  // place of its output. The operation is accepted in mixed case.
  r = RunIn("", {"TO_bmp", photos_ / "in/A.JPG"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a~TO_BMP.bmp  -> Ok"}));
  EXPECT_EQ(test::ListDir(photos_ / "in"),
            (Lines{"a.jpg", "a~FLIP_HORZ.jpg", "a~TO_BMP.bmp", "b.JPG", "b~FLIP_HORZ.JPG"}));
  EXPECT_EQ(test::ListDir(photos_.Path()), Lines{"in"});
}

// The second run lists a.jpg and a~FLIP_HORZ.jpg. The first finds its output name taken and gets
// -1; the second is flipped again under a doubled suffix.
TEST_F(BatchTest, SecondRunTakesTheFirstRunsOutputsAndNumbersTakenNames) {
  Put("a.jpg", Colour());
  ASSERT_EQ(RunIn(photos_.Path(), {"flip_horz", "*.jpg"}).exitStatus, 0);
  const Bytes first = test::ReadFileBytes(photos_ / "a~FLIP_HORZ.jpg");
  const auto r = RunIn(photos_.Path(), {"flip_horz", "*.jpg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a~FLIP_HORZ-1.jpg  -> Ok", "a~FLIP_HORZ~FLIP_HORZ.jpg  -> Ok"}));
  EXPECT_EQ(test::ReadFileBytes(photos_ / "a~FLIP_HORZ.jpg"), first) << "an existing output is never replaced";
  // The same source and operation must give the same bytes, whatever the output is called.
  EXPECT_EQ(test::ReadFileBytes(photos_ / "a~FLIP_HORZ-1.jpg"), first);
}

// Without the operation in the name, a.jpg turned would be written to a.jpg itself. With
// overwriting off it becomes a-1.jpg and the source stays; with it on the source is replaced.
TEST_F(BatchTest, WithoutOperationInNameOutputsAreNumberedOrReplaceTheSources) {
  Put("a.jpg", Colour());
  Put("g.jpg", Gray());
  const Bytes colourSource = test::ReadFileBytes(photos_ / "a.jpg");
  Settings(false, false);
  auto r = RunIn(photos_.Path(), {"to_bmp", "*.jpg"});
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a.bmp  -> Ok", "g.bmp  -> Ok"}));
  r = RunIn(photos_.Path(), {"to_bmp", "a.jpg"});
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a-1.bmp  -> Ok"}));
  r = RunIn(photos_.Path(), {"rot_90", "a.jpg"});
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a-1.jpg  -> Ok"}));
  EXPECT_EQ(test::ReadFileBytes(photos_ / "a.jpg"), colourSource);

  Settings(false, true);
  // The run below replaces a.jpg, so the reference has to be made from a copy saved beforehand.
  const std::string copy = work_ / "a.jpg";
  test::WriteFileBytes(copy, colourSource);
  // The mask ? stands for exactly one character, which keeps a-1.jpg from the earlier run out of
  // this batch.
  r = RunIn(photos_.Path(), {"flip_horz", "?.jpg", "60"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a.jpg  -> Ok", "g.jpg  -> Ok"}));
  EXPECT_EQ(test::ReadFileBytes(photos_ / "a.jpg"), ReferenceJpeg(copy, "flip_horz", 60, {}, work_));
  EXPECT_EQ(test::ListDir(photos_.Path()), (Lines{"a-1.bmp", "a-1.jpg", "a.bmp", "a.jpg", "g.bmp", "g.jpg"}));
}

// Both sides must be larger than 16: 2 x 30 fails on its width, 30 x 16 on a height of exactly 16,
// and 37 x 21 passes. A refusal writes no output and leaves the status at 0.
TEST_F(BatchTest, RefusedDownscaleReportsErrorAndGoesOn) {
  Put("a.jpg", test::EncodeJpeg(test::PhotoLike(2, 30)));
  Put("b.jpg", test::EncodeJpeg(test::PhotoLike(30, 16)));
  Put("c.jpg", Colour());
  const auto r = RunIn(photos_.Path(), {"div_16", "*.jpg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(test::SplitCrLf(r.out), Batch({"a.jpg  -> Error", "b.jpg  -> Error", "c~DIV_16.jpg  -> Ok"}));
  EXPECT_EQ(test::ListDir(photos_.Path()), (Lines{"a.jpg", "b.jpg", "c.jpg", "c~DIV_16.jpg"}));
}

// The batch stops at the failing file: earlier lines and outputs stay, no
// "Finish", the finish time stays empty, the report follows, status 1.
TEST_F(BatchTest, FailuresEndTheBatchWithTheReport) {
  struct Case {
    std::string op;
    Bytes second;
    std::string report;
  };
  const Case cases[] = {
      {"rot_90", Bytes{'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'},
       "Exception EJPEG in module plorix at [0-9A-F]{8}\\.\nJPEG error #52\\.\r\n"},
      {"rot_270", Gray(),
       "Exception EBitmapError in module plorix at [0-9A-F]{8}\\.\nCan Rotate90 only 24-bit bitmap\\.\r\n"},
      {"to_bmp", Bytes{'x'}, "Exception EJPEG in module plorix at [0-9A-F]{8}\\.\nJPEG error #52\\.\r\n"},
  };
  // Each case has its own folder with a sound a.jpg, a failing b.jpg and a sound c.jpg, whose
  // missing output proves that the batch stopped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    test::TempDir dir;
    test::WriteFileBytes(dir / "a.jpg", Colour());
    test::WriteFileBytes(dir / "b.jpg", c.second);
    test::WriteFileBytes(dir / "c.jpg", Colour());
    const auto r = RunIn(dir.Path(), {c.op, "*.jpg"});
    EXPECT_EQ(r.exitStatus, 1);
    const std::string upper = c.op == "to_bmp" ? "TO_BMP" : c.op == "rot_90" ? "ROT_90" : "ROT_270";
    const std::string first = "a~" + upper + (c.op == "to_bmp" ? ".bmp" : ".jpg");
    const std::string opening = kOpening + first + "  -> Ok\r\n";
    // This must be an ASSERT: with output shorter than the opening, the substr on the next line
    // would throw. The address in the report differs between runs, so the rest is matched by
    // pattern.
    ASSERT_EQ(r.out.substr(0, opening.size()), opening);
    EXPECT_TRUE(std::regex_match(r.out.substr(opening.size()), std::regex(c.report))) << r.out;
    EXPECT_EQ(test::ListDir(dir.Path()), (Lines{"a.jpg", first, "b.jpg", "c.jpg"}));
    // The default "(missing)" tells an absent key from an empty one: Finish must be there and hold
    // nothing.
    EXPECT_EQ(IniValue(Ini(), "OPERATION_LAST", "Finish").value_or("(missing)"), "");
    EXPECT_NE(IniValue(Ini(), "OPERATION_LAST", "Start").value_or(""), "");
  }
}

// Every output byte for byte as libjpeg-turbo's tools make it from the same
// source: colour, grayscale and progressive sources, every operation.
TEST_F(BatchTest, OutputsEqualAnIndependentReference) {
  struct Source {
    const char* name;
    Bytes bytes;
    bool gray, progressive;
  };
  const Source sources[] = {
      {"c.jpg", Colour(), false, false}, {"g.jpg", Gray(), true, false}, {"p.jpg", Progressive(), false, true}};
  const int quality = 55;
  for (const std::string op :
       {"flip_horz", "flip_vert", "rot_90", "rot_180", "rot_270", "div_2", "div_4", "div_8", "div_16", "to_bmp"}) {
    SCOPED_TRACE(op);
    std::string upper = op;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // A grayscale photo cannot be turned and would end the batch, so for rotations g.jpg is
    // neither written nor compared.
    const bool rotation = op.rfind("rot_", 0) == 0;
    test::TempDir dir;
    for (const Source& s : sources)
      if (!(rotation && s.gray)) test::WriteFileBytes(dir / s.name, s.bytes);
    const auto r = RunIn(dir.Path(), {op, "*.jpg", std::to_string(quality)});
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    for (const Source& s : sources) {
      if (rotation && s.gray) continue;
      SCOPED_TRACE(s.name);
      // The first letter of the name is its stem: c.jpg under rot_90 gives c~ROT_90.
      const std::string stem = std::string(s.name, 1) + "~" + upper;
      if (op == "to_bmp") {
        Bytes ours = test::ReadFileBytes(dir / (stem + ".bmp"));
        Bytes reference = ReferenceBmp(dir / s.name, s.gray, work_);
        // djpeg leaves the optional image size field at zero.
        ASSERT_EQ(ours.size(), reference.size());
        // The field lies 20 bytes into the info header, which follows the 14-byte file header: 14
        // + 20 = 34, four bytes long.
        std::fill(ours.begin() + 34, ours.begin() + 38, 0);
        EXPECT_EQ(ours, reference);
      } else {
        EXPECT_EQ(test::ReadFileBytes(dir / (stem + ".jpg")),
                  ReferenceJpeg(dir / s.name, op, quality, {.gray = s.gray, .progressive = s.progressive}, work_));
      }
    }
  }
}

// A source removed after the listing. The program's first result line is
// held back by a full pipe until the test has removed the second source, so
// the order is certain without any timing.
class RemovedSourceTest : public BatchTest {
 protected:
  // The status stays -1 when the pipe could not be prepared and nothing ran, which the caller
  // takes as the sign to skip.
  struct Outcome {
    int exitStatus = -1;
    std::string out;
  };
  Outcome RunRemovingAfterFirst(const std::string& op, const std::string& firstOutput, const std::string& removed) {
    Outcome outcome;
    test::FullPipe pipe(kOpening.size());
    if (!pipe.Ready()) return outcome;
    test::ChildOptions options;
    options.args = {op, "*.jpg"};
    options.cwd = photos_.Path();
    pipe.GiveTo(options);
    options.whileRunning = [&](int pid) {
      // The test's own copy of the write end must be closed, or ReadToEnd would never see the end
      // of the stream.
      pipe.CloseWriteEnd();
      // The first output is complete once it has its name; the program is then
      // at, or blocked in, the write of the first line, long after listing.
      EXPECT_TRUE(test::WaitForName(photos_.Path(), firstOutput, pid)) << "the program ended first";
      ::unlink((photos_ / removed).c_str());
      // Draining the pipe lets the program go on, so this has to come after the removal.
      outcome.out = pipe.ReadToEnd();
    };
    outcome.exitStatus = test::RunChild(program_.Exe(), options).exitStatus;
    return outcome;
  }
};

TEST_F(RemovedSourceTest, ConversionReportsErrorOthersEndTheBatch) {
  // The source goes once the first output has its name: only one file after
  // the other makes that "before the file is read". Image threads may have
  // read it already, and then report what they read.
  const test::ScopedEnvironment sequential("PLORIX_JOBS", "1");
  Put("a.jpg", Colour());
  Put("b.jpg", Colour());
  Put("c.jpg", Colour());
  // A source gone before a conversion to BMP costs only its own line: b.jpg reports Error, c.jpg
  // is still converted and the status is 0.
  Outcome o = RunRemovingAfterFirst("to_bmp", "a~TO_BMP.bmp", "b.jpg");
  if (o.exitStatus == -1) GTEST_SKIP() << "pipe capacity cannot be set";
  EXPECT_EQ(o.exitStatus, 0);
  EXPECT_EQ(test::SplitCrLf(o.out), Batch({"a~TO_BMP.bmp  -> Ok", "b.jpg  -> Error", "c~TO_BMP.bmp  -> Ok"}));

  // b.jpg is gone by now and the bitmaps do not match *.jpg, so c.jpg is the second source. For a
  // flip the missing file ends the batch.
  o = RunRemovingAfterFirst("flip_horz", "a~FLIP_HORZ.jpg", "c.jpg");
  EXPECT_EQ(o.exitStatus, 1);
  EXPECT_TRUE(
      std::regex_match(o.out, std::regex(kSeparator + "\r\nStart\r\na~FLIP_HORZ\\.jpg  -> Ok\r\n"
                                                      "Exception EFOpenError in module plorix at [0-9A-F]{8}\\.\n"
                                                      "Cannot open file c\\.jpg\\.\r\n")))
      << o.out;
}

}  // namespace
}  // namespace plorix
