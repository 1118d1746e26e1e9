// Standard error end to end: which file ended a batch and why, the warnings
// and refusals of converted files, each after its console line, with one
// image thread and with several; standard output stays exactly as before.
// The summary of a batch on a terminal goes through a pseudo-terminal.
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::Console;
using drivertest::CutInScan;
using drivertest::kCutEarly;
using drivertest::kSegmentEnds;
using drivertest::Photo;
using drivertest::Report;
using test::Bytes;
using Lines = std::vector<std::string>;

// The rows below fill these fields by position, so a new field in the middle or a changed order
// shifts the values of every row.
struct Case {
  const char* what;
  std::vector<std::string> args;
  std::function<void(const test::TempDir&)> put;  // the photo folder before the run
  std::string settings;                           // the settings file, if any
  std::uint64_t fileSizeLimit = 0;
  int exitStatus = 0;
  std::string out;  // standard output, report masked ("": the help screen, checked elsewhere)
  Lines err;        // standard error, line by line
};

// The put functions run after this function has returned, so they capture three by value; a
// reference to the local would dangle.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Writes a.jpg, b.jpg and c.jpg, each made with a different last argument. Rows that need
  // another b.jpg call this first and then write over it.
  const auto three = [](const test::TempDir& d) {
    for (int i = 0; i < 3; ++i)
      test::WriteFileBytes(d / std::string(1, static_cast<char>('a' + i)) + ".jpg", Photo(40, 30, i + 1));
  };
  cases.push_back({"a sound batch says nothing",
                   {"flip_horz", "*.jpg"},
                   three,
                   "",
                   0,
                   0,
                   Console({"a~FLIP_HORZ.jpg  -> Ok", "b~FLIP_HORZ.jpg  -> Ok", "c~FLIP_HORZ.jpg  -> Ok"}),
                   {}});
  // The dot sorts before the letters, so the resource file comes first and ends the batch before
  // any photo has its line.
  cases.push_back({"a macOS resource file beside three photos",
                   {"div_4", "*.jpg"},
                   [three](const test::TempDir& d) {
                     three(d);
                     // The length is given because the text holds zero bytes and would otherwise
                     // end at the first one: 8 bytes of header and 8 of "Mac OS X" make 16.
                     test::WriteFileText(d / "._IMG_0001.JPG", std::string("\0\5\26\7\0\2\0\0Mac OS X", 16));
                   },
                   "",
                   0,
                   1,
                   Console({}, Report("EJPEG", "JPEG error #52")),
                   {"plorix: ._IMG_0001.JPG: not a JPEG file (JPEG error #52)"}});
  // The failure is in the middle: a.jpg keeps its line, b.jpg brings the report, and c.jpg must
  // not appear, even when several threads could have begun it.
  cases.push_back({"a grayscale photo turned",
                   {"rot_90", "*.jpg"},
                   [three](const test::TempDir& d) {
                     three(d);
                     test::WriteFileBytes(d / "b.jpg", test::EncodeJpeg(test::GrayLike(30, 20)));
                   },
                   "",
                   0,
                   1,
                   Console({"a~ROT_90.jpg  -> Ok"}, Report("EBitmapError", "Can Rotate90 only 24-bit bitmap")),
                   {"plorix: b.jpg: a grayscale photo cannot be turned; use to_BMP or a flip"}});
  for (const char* op : {"flip_horz", "to_BMP", "div_2"}) {
    // The operations are compared as std::string, since == on two char pointers would compare
    // addresses.
    const std::string suffix = std::string(op) == "to_BMP"  ? "~TO_BMP.bmp"
                               : std::string(op) == "div_2" ? "~DIV_2.jpg"
                                                            : "~FLIP_HORZ.jpg";
    // The cut file still counts as converted: its console line is Ok and the status 0, while
    // standard error carries two warnings under its name.
    cases.push_back({"a camera file cut short converts with its warnings",
                     {op, "*.jpg"},
                     [three](const test::TempDir& d) {
                       three(d);
                       test::WriteFileBytes(d / "b.jpg", CutInScan(Photo(64, 48, 7)));
                     },
                     "",
                     0,
                     0,
                     Console({"a" + suffix + "  -> Ok", "b" + suffix + "  -> Ok", "c" + suffix + "  -> Ok"}),
                     {std::string("plorix: b.jpg: ") + kSegmentEnds, std::string("plorix: b.jpg: ") + kCutEarly}});
  }
  // The console names a file without its folder, standard error with the folder as the mask gave
  // it.
  cases.push_back(
      {"a downscale refused for its size, in a folder of the mask",
       {"div_16", "pics/*.jpg"},
       [](const test::TempDir& d) {
         // A failed ASSERT returns from this lambda only, not from the test that calls it; it
         // compiles here because the lambda returns void.
         ASSERT_EQ(::mkdir((d / "pics").c_str(), 0755), 0);
         test::WriteFileBytes(d / "pics/a.jpg", Photo(40, 36));
         test::WriteFileBytes(d / "pics/b.jpg", Photo(3, 3));
         // Cut short and also too low, as 16 is not larger than 16: the decoder's two warnings
         // must come before the refusal, all three under the same file.
         test::WriteFileBytes(d / "pics/c.jpg", CutInScan(Photo(200, 16, 3)));
         test::WriteFileBytes(d / "pics/d.jpg", Photo(64, 48));
       },
       "",
       0,
       0,
       Console({"a~DIV_16.jpg  -> Ok", "b.jpg  -> Error", "c.jpg  -> Error", "d~DIV_16.jpg  -> Ok"}),
       {"plorix: pics/b.jpg: 3 x 3 pixels cannot be divided by 16: both sides must be larger than 16 pixels; "
        "no output was written",
        std::string("plorix: pics/c.jpg: ") + kSegmentEnds, std::string("plorix: pics/c.jpg: ") + kCutEarly,
        "plorix: pics/c.jpg: 200 x 16 pixels cannot be divided by 16: both sides must be larger than 16 "
        "pixels; no output was written"}});
  // Overwriting is switched on so that the taken name is tried and not avoided by a number. The
  // folder matches *.jpg too, but it is no regular file and so gets no line as a source.
  cases.push_back({"an output name held by a folder",
                   {"rot_180", "*.jpg"},
                   [three](const test::TempDir& d) {
                     three(d);
                     ASSERT_EQ(::mkdir((d / "b~ROT_180.jpg").c_str(), 0755), 0);
                   },
                   "[SAVE]\r\nYesOverwrite=1\r\n",
                   0,
                   1,
                   Console({"a~ROT_180.jpg  -> Ok"}, Report("EFCreateError", "Cannot create file b~ROT_180.jpg")),
                   {"plorix: b.jpg: cannot write the output b~ROT_180.jpg: its folder takes no new file, or that name "
                    "is a read-only file or a folder"}});
  // The limit of 16 KiB stands in for a full disk. The outputs of the 40 x 30 photos fit under it,
  // that of the 900 x 700 b.jpg does not. The limit goes to the program as an option of its run,
  // so the test itself can still write the large source.
  cases.push_back({"a full disk under one output",
                   {"flip_vert", "*.jpg"},
                   [three](const test::TempDir& d) {
                     three(d);
                     test::WriteFileBytes(d / "b.jpg", Photo(900, 700, 5));
                   },
                   "",
                   16 * 1024,
                   1,
                   Console({"a~FLIP_VERT.jpg  -> Ok"}, Report("EWriteError", "Stream write error")),
                   {"plorix: b.jpg: writing the output b~FLIP_VERT.jpg failed: the disk is full or a file size limit "
                    "was reached; nothing was left under that name"}});
  // "{settings}" stands for the settings file's path.
  Lines help = drivertest::HelpNoteLines("{settings}");
  // The reason comes last, after the lines that every help screen writes to standard error.
  help.push_back("plorix: \"nonsense\" is not an operation");
  cases.push_back(
      {"the help screen says only why on standard error", {"nonsense", "*.jpg"}, three, "", 0, 0, "", help});
  return cases;
}

// Every case runs with one job and with three and must give the same text both times, so the order
// of the lines may not depend on which thread finishes first. Program and folder are new for each
// run, as outputs left by the first would change the names in the second.
TEST(Diagnostics, EachEventHasItsLineInConsoleOrderWithOneThreadOrSeveral) {
  for (const Case& c : Cases()) {
    for (const std::string jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + c.args[0] + ", PLORIX_JOBS=" + jobs);
      test::Program program;
      test::TempDir dir;
      c.put(dir);
      if (!c.settings.empty()) test::WriteFileText(program.SettingsPath(), c.settings);
      test::ChildOptions options;
      options.args = c.args;
      options.cwd = dir.Path();
      options.fileSizeLimit = c.fileSizeLimit;
      options.env = {"PLORIX_JOBS=" + jobs};
      const test::ChildResult r = test::RunChild(program.Exe(), options);
      EXPECT_EQ(r.exitStatus, c.exitStatus);
      // An empty expectation means that standard output is not compared, not that it must be
      // empty.
      if (!c.out.empty()) {
        EXPECT_EQ(test::MaskedReport(r.out), c.out);
      }
      std::string expected = drivertest::Lines(c.err);
      // The path is known only once the program exists, so the table holds a placeholder of 10
      // characters. Only its first occurrence is replaced.
      if (const std::size_t at = expected.find("{settings}"); at != std::string::npos)
        expected.replace(at, 10, program.SettingsPath());
      // The whole text is compared, so a surplus line fails as surely as a missing one.
      EXPECT_EQ(r.err, expected);
    }
  }
}

// Corrupt data inside the scan (from 40 bytes past its marker on, every
// seventh byte): the decoder skips it and says so, and the file converts.
TEST(Diagnostics, CorruptDataSkippedIsSaidForTheFileThatConverts) {
  // The damage must lie in the coded data alone: a broken header could make the file fail instead
  // of converting with a warning.
  Bytes corrupt = Photo(64, 48);
  // Starts after the two bytes of the start-of-image marker and steps from segment to segment
  // until the marker 0xDA, start of scan. A segment's length is big-endian and counts its own two
  // bytes but not the marker's, hence the extra 2: length bytes 00 10 at offset 2 lead to 2 + 2 +
  // 16 = 20.
  std::size_t sos = 2;
  while (sos + 3 < corrupt.size() && corrupt[sos + 1] != 0xDA)
    sos += 2 + static_cast<std::size_t>((corrupt[sos + 2] << 8) | corrupt[sos + 3]);
  // The bound spares the last two bytes, where the end-of-image marker stands. XOR with a nonzero
  // value changes each byte it touches, so no step is without effect.
  for (std::size_t i = sos + 40; i + 2 < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", corrupt);
  test::ChildOptions options;
  options.args = {"flip_horz", "a.jpg"};
  options.cwd = dir.Path();
  const test::ChildResult r = test::RunChild(program.Exe(), options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, Console({"a~FLIP_HORZ.jpg  -> Ok"}));
  // Which message appears depends on how the decoder meets the damage, so either wording will do,
  // but it must open the text and name the file.
  EXPECT_TRUE(std::regex_search(r.err, std::regex("^plorix: a\\.jpg: corrupt data skipped \\(")) ||
              std::regex_search(r.err, std::regex("^plorix: a\\.jpg: corrupt data: ")))
      << r.err;
}

// Standard error on a terminal: every batch ends with one summary line, also
// one that a failure ended (then with the files not reached); a help screen
// has none.
TEST(Diagnostics, ABatchOnATerminalEndsWithItsSummary) {
  struct Run {
    std::vector<std::string> args;
    std::string summary;  // the pattern of the terminal's text, "" for none
  };
  // All runs start from the same four photos, so the counts add up to four where the mask finds
  // them. For div_16, a, b and d convert and c is refused; for rot_90, a converts, b fails, and c
  // and d are not reached. Lines end in \r\n because the terminal puts a carriage return before
  // each line feed.
  const Run runs[] = {
      {{"div_16", "*.jpg"},
       "plorix: c\\.jpg: 8 x 8 pixels cannot be divided by 16: both sides must be larger than 16 pixels; no output "
       "was written\r\nplorix: 3 converted, 1 refused, 0 failed in [0-9]+\\.[0-9]+ s\r\n"},
      {{"rot_90", "*.jpg"},
       "plorix: b\\.jpg: a grayscale photo cannot be turned; use to_BMP or a flip\r\n"
       "plorix: 1 converted, 0 refused, 1 failed \\(2 not reached\\) in [0-9]+\\.[0-9]+ s\r\n"
       "plorix: not reached: c\\.jpg, d\\.jpg\r\n"
       "plorix: to go on past a file that cannot be converted, write YesGoOnAfterError=1 into the \\[SAVE\\] "
       "section of plorix\\.ini\r\n"
       "plorix: to go on with them alone, give each name as the mask: plorix rot_90 'c\\.jpg' 70\r\n"
       "plorix: the same mask again would convert the files done so far a second time\r\n"},
      {{"flip_horz", "none*.jpg"}, "plorix: 0 converted, 0 refused, 0 failed in [0-9]+\\.[0-9]+ s\r\n"},
      // An output made after its photo (below) is up to date.
      {{"--skip-done", "flip_horz", "*.jpg"},
       "plorix: 3 converted, 1 skipped, 0 refused, 0 failed in [0-9]+\\.[0-9]+ s\r\n"},
      {{}, "(plorix: [^\r\n]*\r\n){" + std::to_string(drivertest::HelpNoteLines("").size()) + "}"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args.empty() ? "no arguments" : run.args[0] + " " + run.args.back());
    test::Program program;
    test::TempDir dir;
    test::WriteFileBytes(dir / "a.jpg", Photo(40, 36));
    test::WriteFileBytes(dir / "b.jpg", test::EncodeJpeg(test::GrayLike(30, 20)));
    test::WriteFileBytes(dir / "c.jpg", Photo(8, 8));
    test::WriteFileBytes(dir / "d.jpg", Photo(64, 48));
    // Written after c.jpg, so it is not older than its photo. Its pixels are not flipped, yet
    // c.jpg is expected to be skipped: the content is not what decides. The file matches the mask
    // too but adds to none of the counts.
    if (!run.args.empty() && run.args[0] == "--skip-done") test::WriteFileBytes(dir / "c~FLIP_HORZ.jpg", Photo(8, 8));
    test::ChildOptions options;
    options.args = run.args;
    options.cwd = dir.Path();
    const drivertest::TerminalRun terminal = drivertest::RunOnTerminal(program.Exe(), options);
    const std::string& shown = terminal.screen;
    // Standard error went to the terminal, so nothing may be left in the separately captured text.
    EXPECT_TRUE(terminal.result.err.empty());
    // The pattern must cover the whole screen, so the summary appears once and nothing follows the
    // lines given.
    EXPECT_TRUE(std::regex_match(shown, std::regex(run.summary))) << shown;
    // The help pattern accepts any text in its lines and would let a summary through in place of
    // one of them, so its absence is checked separately.
    if (run.args.empty()) {
      EXPECT_EQ(shown.find(" converted, "), std::string::npos) << shown;
    }
  }
}

}  // namespace
}  // namespace plorix
