// File names that hold control characters, end to end: on standard error
// they are spelled out, so that no name forges a line or steers the
// terminal; standard output shows them as it always did.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::CutInScan;
using drivertest::kCutEarly;
using drivertest::kSegmentEnds;
using drivertest::Photo;
using drivertest::Report;

// A line feed that forges an event line, then a terminal title set through
// ESC ] ... BEL; the second name holds C1's CSI in UTF-8 and DEL.
const std::string kForged = "x\nplorix: b.jpg: converted fine\x1b]0;PWNED\x07";
const std::string kForgedShown = "x\\nplorix: b.jpg: converted fine\\x1b]0;PWNED\\x07";
const std::string kC1 =
    "c\xC2\x9B"
    "2J\x7F";
const std::string kC1Shown = "c\\xc2\\x9b2J\\x7f";

test::ChildResult RunIn(const test::Program& program, const test::TempDir& dir, const std::vector<std::string>& args,
                        const std::string& jobs) {
  test::ChildOptions options;
  options.args = args;
  options.cwd = dir.Path();
  options.env = {"PLORIX_JOBS=" + jobs};
  return test::RunChild(program.Exe(), options);
}

TEST(ControlNames, NamesAreEscapedOnStandardErrorAndKeptOnStandardOutput) {
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("PLORIX_JOBS=" + jobs);
    test::Program program;
    test::TempDir dir;
    // Warnings of files that convert.
    test::WriteFileBytes(dir / (kForged + ".jpg"), CutInScan(Photo(64, 48, 3)));
    test::WriteFileBytes(dir / (kC1 + ".jpg"), CutInScan(Photo(64, 48, 5)));
    const test::ChildResult r = RunIn(program, dir, {"flip_horz", "*.jpg"}, jobs);
    EXPECT_EQ(r.exitStatus, 0);
    const std::string sep(32, '=');
    // The listing's order: "c" before "x". The console's code page has no
    // U+009B: "?", as for any character it lacks; every other byte stands.
    EXPECT_EQ(r.out, sep + "\r\nStart\r\nc?2J\x7F~FLIP_HORZ.jpg  -> Ok\r\n" + kForged +
                         "~FLIP_HORZ.jpg  -> Ok\r\nFinish\r\n" + sep + "\r\n");
    EXPECT_EQ(r.err, "plorix: " + kC1Shown + ".jpg: " + kSegmentEnds + "\nplorix: " + kC1Shown + ".jpg: " + kCutEarly +
                         "\nplorix: " + kForgedShown + ".jpg: " + kSegmentEnds + "\nplorix: " + kForgedShown +
                         ".jpg: " + kCutEarly + "\n");
  }
}

// A failure names the output as well: both names are spelled out there,
// while the report on standard output keeps them as they were.
TEST(ControlNames, AFailureSpellsOutTheOutputsNameToo) {
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / (kForged + ".jpg"), Photo(40, 30));
  ASSERT_EQ(::mkdir((dir / (kForged + "~ROT_180.jpg")).c_str(), 0755), 0);
  test::WriteFileText(program.SettingsPath(), "[SAVE]\r\nYesOverwrite=1\r\n");
  const test::ChildResult r = RunIn(program, dir, {"rot_180", "x*.jpg"}, "1");
  EXPECT_EQ(r.exitStatus, 1);
  const std::string sep(32, '=');
  EXPECT_EQ(test::MaskedReport(r.out),
            sep + "\r\nStart\r\n" + Report("EFCreateError", "Cannot create file " + kForged + "~ROT_180.jpg"));
  EXPECT_EQ(r.err, "plorix: " + kForgedShown + ".jpg: cannot write the output " + kForgedShown +
                       "~ROT_180.jpg: its folder takes no new file, or that name is a read-only file or a folder\n");
}

}  // namespace
}  // namespace plorix
