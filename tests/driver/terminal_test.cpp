// Both streams on one terminal, as a person at a console sees them: after a
// failure the error report on standard output comes first and the batch's
// closing lines on standard error last, naming the files not reached and a
// command that takes them alone.
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/batch_report.h"
#include "driver/operations.h"
#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::Photo;

// Escapes a literal for a regular expression.
std::string Literal(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Both streams on one terminal.
drivertest::TerminalRun OnTerminal(const test::Program& program, const std::string& cwd,
                                   const std::vector<std::string>& args, const std::string& jobs) {
  test::ChildOptions options;
  options.args = args;
  options.cwd = cwd;
  options.env = {"PLORIX_JOBS=" + jobs};
  return drivertest::RunOnTerminal(program.Exe(), options, true);
}

const char kTime[] = "[0-9]+\\.[0-9]+ s";
const char kGoOnLine[] =
    "plorix: to go on past a file that cannot be converted, write YesGoOnAfterError=1 into the [SAVE] section of "
    "plorix.ini";

TEST(Terminal, AfterAFailureTheSummaryAndTheFilesNotReachedComeAfterTheReport) {
  struct Case {
    const char* what;
    std::vector<std::string> names;    // written as colour photos, but "b.jpg" grayscale
    std::string folder;                // the mask's folder part
    std::vector<std::string> closing;  // the lines after the summary, literal
    int notReached;
  };
  const Case cases[] = {
      {"five not reached: three named, and two more",
       {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"},
       "",
       {"plorix: not reached: c.jpg, d.jpg, e.jpg and 2 more", kGoOnLine,
        "plorix: to go on with them alone, give each name as the mask: plorix rot_90 'c.jpg' 70",
        "plorix: the same mask again would convert the files done so far a second time"},
       5},
      {"one not reached, in a folder, its name quoted for the shell",
       {"in/a.jpg", "in/b.jpg", "in/it's.jpg"},
       "in/",
       {"plorix: not reached: it's.jpg", kGoOnLine, "plorix: to go on with it: plorix rot_90 'in/it'\\''s.jpg' 70",
        "plorix: the same mask again would convert the files done so far a second time"},
       1},
      {"the failing file last: nothing is left to go on with", {"a.jpg", "b.jpg"}, "", {}, 0},
      {"the failing file first: no file was done that a second run would do again",
       {"b.jpg", "c.jpg", "d.jpg"},
       "",
       {"plorix: not reached: c.jpg, d.jpg", kGoOnLine,
        "plorix: to go on with them alone, give each name as the mask: plorix rot_90 'c.jpg' 70"},
       2},
  };
  for (const Case& c : cases) {
    for (const std::string jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.what) + ", PLORIX_JOBS=" + jobs);
      test::Program program;
      test::TempDir dir;
      ::mkdir((dir / "in").c_str(), 0755);
      for (const std::string& name : c.names) {
        const bool gray = name == "b.jpg" || name == "in/b.jpg";
        test::WriteFileBytes(dir / name, gray ? test::EncodeJpeg(test::GrayLike(30, 20)) : Photo(40, 36));
      }
      const drivertest::TerminalRun shown = OnTerminal(program, dir.Path(), {"rot_90", c.folder + "*.jpg"}, jobs);
      EXPECT_EQ(shown.result.exitStatus, 1);
      const bool first = c.names.front() == c.folder + "b.jpg";
      std::string expected =
          Literal(std::string(32, '=') + "\r\nStart\r\n" + (first ? "" : "a~ROT_90.jpg  -> Ok\r\n")) +
          Literal("plorix: " + c.folder + "b.jpg: a grayscale photo cannot be turned; use to_BMP or a flip\n") +
          "Exception EBitmapError in module plorix at [0-9A-F]{8}\\.\n" +
          Literal("Can Rotate90 only 24-bit bitmap.\r\n") + "plorix: " + (first ? "0" : "1") +
          " converted, 0 refused, 1 failed ";
      if (c.notReached > 0) expected += Literal("(" + std::to_string(c.notReached) + " not reached) ");
      expected += std::string("in ") + kTime + "\n";
      for (const std::string& line : c.closing) expected += Literal(line + "\n");
      EXPECT_TRUE(std::regex_match(shown.screen, std::regex(expected))) << shown.screen;
    }
  }
}

// The command suggested is one that works: run as given, it converts the
// file not reached, and that file alone.
TEST(Terminal, TheSuggestedCommandTakesTheFileNotReachedAlone) {
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", Photo(40, 36));
  test::WriteFileBytes(dir / "b.jpg", test::EncodeJpeg(test::GrayLike(30, 20)));
  test::WriteFileBytes(dir / "c d.jpg", Photo(40, 36, 3));
  const drivertest::TerminalRun shown = OnTerminal(program, dir.Path(), {"rot_90", "*.jpg", "85"}, "1");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(shown.screen, found, std::regex("plorix: to go on with it: (plorix [^\n]*)\n")))
      << shown.screen;
  EXPECT_EQ(found[1].str(), "plorix rot_90 'c d.jpg' 85");
  const std::string command =
      "cd '" + dir.Path() + "' && PATH='" + program.Dir() + "':\"$PATH\" " + found[1].str() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test::ListDir(dir.Path()),
            (std::vector<std::string>{"a.jpg", "a~ROT_90.jpg", "b.jpg", "c d.jpg", "c d~ROT_90.jpg"}));
}

}  // namespace
}  // namespace plorix

namespace plorix {
namespace {

// The closing lines name files as standard error shows every name, control
// characters spelled out; a name that cannot be shown as it is gets no
// command to copy, since the command would not name the file.
TEST(NotReachedLines, NamesAreShownSafelyAndOnlyShowableOnesGetACommand) {
  const RunSettings run;
  const BatchRequest request{*FindOperation("ROT_90"), run, nullptr};
  const std::vector<std::string> plain{"dir/c.jpg", "d.jpg"};
  const std::vector<std::string> lines = NotReachedLines(plain, request, {true, false});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "plorix: not reached: c.jpg, d.jpg");
  EXPECT_EQ(lines[1], "plorix: to go on with them alone, give each name as the mask: plorix rot_90 'dir/c.jpg' 70");

  const std::vector<std::string> forged{"x\nplorix: b.jpg: converted fine\x1b]0;PWNED\a.jpg"};
  const std::vector<std::string> said = NotReachedLines(forged, request, {true, false});
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "plorix: not reached: x\\nplorix: b.jpg: converted fine\\x1b]0;PWNED\\x07.jpg");
}

// The way past a bad file is named only where it would have helped, and the
// warning about a second run only where files were done.
TEST(NotReachedLines, GoOnAfterErrorAndASecondRunAreNamedWhereTheyApply) {
  struct Case {
    const char* what;
    bool goOnAfterError;
    BatchEnding ending;
    bool goOn, secondRun;
  };
  const Case cases[] = {
      {"a bad file after converted ones", false, {true, true}, true, true},
      {"a bad file first", false, {false, true}, true, false},
      {"the destination failed", false, {true, false}, false, true},
      {"the key on: what ended the batch was no file's own", true, {false, true}, false, false},
  };
  const std::vector<std::string> notReached{"c.jpg", "d.jpg"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSettings run;
    run.goOnAfterError = c.goOnAfterError;
    const BatchRequest request{*FindOperation("ROT_90"), run, nullptr};
    std::vector<std::string> expected{"plorix: not reached: c.jpg, d.jpg"};
    if (c.goOn) expected.emplace_back(kGoOnLine);
    expected.emplace_back("plorix: to go on with them alone, give each name as the mask: plorix rot_90 'c.jpg' 70");
    if (c.secondRun)
      expected.emplace_back("plorix: the same mask again would convert the files done so far a second time");
    EXPECT_EQ(NotReachedLines(notReached, request, c.ending), expected);
  }
}

}  // namespace
}  // namespace plorix
