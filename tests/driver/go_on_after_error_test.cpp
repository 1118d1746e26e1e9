// YesGoOnAfterError end to end: a file that cannot be read, decoded or
// converted gets its "-> Error" line and its cause on standard error, and the
// batch goes on to "Finish" with exit status 1; a failure of the destination
// still ends the batch; without the key the first failure ends it as always.
// One image thread and several give the same bytes everywhere.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec_test_util.h"
#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using drivertest::Console;
using drivertest::Photo;
using drivertest::Report;
using test::Bytes;
using Lines = std::vector<std::string>;

const char kGoOn[] = "[SAVE]\r\nYesGoOnAfterError=1\r\n";

// The start of a PNG file: what a camera app saves under a .jpg name.
Bytes PngBytes() {
  // Filled first and written over: GCC 12 sees a false -Warray-bounds at -O3
  // in growing a vector made from a short list.
  Bytes png(200, 0x11);
  const std::uint8_t head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  std::copy(std::begin(head), std::end(head), png.begin());
  return png;
}

// A file cut off within its header: no picture can be had from it.
Bytes CutInHeader() {
  const Bytes photo = Photo(64, 48, 7);
  return Bytes(photo.begin(), photo.begin() + 120);
}

// The folder from a photographer's card: good photos between a file cut
// off, a PNG named .jpg and a grayscale photo the turn cannot take.
void PutCard(const test::TempDir& dir) {
  test::WriteFileBytes(dir / "a.jpg", Photo(40, 36, 1));
  test::WriteFileBytes(dir / "b.jpg", CutInHeader());
  test::WriteFileBytes(dir / "c.jpg", PngBytes());
  test::WriteFileBytes(dir / "d.jpg", test::EncodeJpeg(test::GrayLike(30, 20)));
  test::WriteFileBytes(dir / "e.jpg", Photo(48, 32, 2));
  test::WriteFileBytes(dir / "f.jpg", Photo(36, 40, 3));
}

struct Outcome {
  test::ChildResult result;
  std::map<std::string, Bytes> files;  // the folder after the run
};

Outcome RunIn(const std::string& settings, const Lines& args, const std::string& jobs,
              void (*put)(const test::TempDir&), std::uint64_t fileSizeLimit = 0) {
  test::Program program;
  test::TempDir dir;
  put(dir);
  if (!settings.empty()) test::WriteFileText(program.SettingsPath(), settings);
  test::ChildOptions options;
  options.args = args;
  options.cwd = dir.Path();
  options.fileSizeLimit = fileSizeLimit;
  options.env = {"PLORIX_JOBS=" + jobs};
  Outcome outcome{test::RunChild(program.Exe(), options), {}};
  for (const std::string& name : test::ListDir(dir.Path())) {
    struct stat st {};
    if (::stat((dir / name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      outcome.files[name] = test::ReadFileBytes(dir / name);
  }
  return outcome;
}

const Lines kCardCauses = {
    "plorix: b.jpg: cannot be decoded: the file ends before its picture begins (JPEG error #50)",
    "plorix: c.jpg: not a JPEG file (JPEG error #52)",
    "plorix: d.jpg: a grayscale photo cannot be turned; use to_BMP or a flip",
};

TEST(GoOnAfterError, EveryGoodPhotoOfTheCardIsConvertedAndEachBadOneSaid) {
  std::map<std::string, Outcome> byJobs;
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("PLORIX_JOBS=" + jobs);
    Outcome o = RunIn(kGoOn, {"rot_90", "*.jpg"}, jobs, PutCard);
    EXPECT_EQ(o.result.exitStatus, 1);
    EXPECT_EQ(o.result.out, Console({"a~ROT_90.jpg  -> Ok", "b.jpg  -> Error", "c.jpg  -> Error", "d.jpg  -> Error",
                                     "e~ROT_90.jpg  -> Ok", "f~ROT_90.jpg  -> Ok"}));
    std::string err;
    for (const std::string& line : kCardCauses) err += line + "\n";
    EXPECT_EQ(o.result.err, err);
    for (const char* name : {"a~ROT_90.jpg", "e~ROT_90.jpg", "f~ROT_90.jpg"})
      EXPECT_FALSE(o.files[name].empty()) << name;
    EXPECT_EQ(o.files.size(), 9u) << "six sources and three outputs, nothing half-written";
    byJobs[jobs] = std::move(o);
  }
  // One image thread or several: the same console, words, files and status.
  EXPECT_EQ(byJobs["1"].result.out, byJobs["3"].result.out);
  EXPECT_EQ(byJobs["1"].result.err, byJobs["3"].result.err);
  EXPECT_EQ(byJobs["1"].result.exitStatus, byJobs["3"].result.exitStatus);
  EXPECT_EQ(byJobs["1"].files, byJobs["3"].files);
}

// Without the key nothing changes: the cut-off file ends the batch, with the
// error report, and the photos after it are not converted.
TEST(GoOnAfterError, WithoutTheKeyTheFirstFailureEndsTheBatch) {
  for (const std::string settings : {"", "[SAVE]\r\nYesGoOnAfterError=0\r\n"}) {
    for (const std::string jobs : {"1", "3"}) {
      SCOPED_TRACE("PLORIX_JOBS=" + jobs + ", settings " + settings);
      const Outcome o = RunIn(settings, {"rot_90", "*.jpg"}, jobs, PutCard);
      EXPECT_EQ(o.result.exitStatus, 1);
      const std::string out = test::MaskedReport(o.result.out);
      EXPECT_EQ(out.rfind(Console({"a~ROT_90.jpg  -> Ok"}, "Exception "), 0), 0u) << out;
      EXPECT_EQ(out.find("Finish"), std::string::npos) << out;
      EXPECT_EQ(o.result.err, kCardCauses[0] + "\n");
      EXPECT_EQ(o.files.count("e~ROT_90.jpg"), 0u);
      EXPECT_EQ(o.files.size(), 7u);
    }
  }
}

// A destination that takes no output ends the batch with the key too: every
// later file would fail the same way. The PNG before it was gone past.
TEST(GoOnAfterError, AFailureOfTheDestinationStillEndsTheBatch) {
  struct Case {
    const char* what;
    std::string settings;
    void (*put)(const test::TempDir&);
    std::uint64_t fileSizeLimit;
    std::string report;
    std::string cause;
  };
  const Case cases[] = {
      {"an output that cannot be created", std::string(kGoOn) + "YesOverwrite=1\r\n",
       [](const test::TempDir& d) {
         test::WriteFileBytes(d / "a.jpg", PngBytes());
         test::WriteFileBytes(d / "b.jpg", Photo(40, 36));
         ASSERT_EQ(::mkdir((d / "b~ROT_180.jpg").c_str(), 0755), 0);
         test::WriteFileBytes(d / "c.jpg", Photo(40, 36, 2));
       },
       0, Report("EFCreateError", "Cannot create file b~ROT_180.jpg"),
       "plorix: b.jpg: cannot write the output b~ROT_180.jpg: its folder takes no new file, or that name is a "
       "read-only file or a folder"},
      {"a full disk", kGoOn,
       [](const test::TempDir& d) {
         test::WriteFileBytes(d / "a.jpg", PngBytes());
         test::WriteFileBytes(d / "b.jpg", Photo(900, 700, 5));
         test::WriteFileBytes(d / "c.jpg", Photo(40, 36, 2));
       },
       16 * 1024, Report("EWriteError", "Stream write error"),
       "plorix: b.jpg: writing the output b~ROT_180.jpg failed: the disk is full or a file size limit was reached; "
       "nothing was left under that name"},
  };
  for (const Case& c : cases) {
    for (const std::string jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.what) + ", PLORIX_JOBS=" + jobs);
      const Outcome o = RunIn(c.settings, {"rot_180", "*.jpg"}, jobs, c.put, c.fileSizeLimit);
      EXPECT_EQ(o.result.exitStatus, 1);
      EXPECT_EQ(test::MaskedReport(o.result.out), Console({"a.jpg  -> Error"}, c.report));
      EXPECT_EQ(o.result.err, "plorix: a.jpg: not a JPEG file (JPEG error #52)\n" + c.cause + "\n");
      EXPECT_EQ(o.files.count("c~ROT_180.jpg"), 0u);
    }
  }
}

// A photo whose header claims 60000 x 60000 pixels: more memory than the run
// has under the limit, alone or beside others. Its neighbours convert.
TEST(GoOnAfterError, AFileThatCannotGetItsMemoryEvenAloneIsGonePast) {
  if (test::UnderAddressSanitizer()) GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
  const auto put = [](const test::TempDir& d) {
    const Bytes huge = codectest::WithSize(Photo(64, 48, 4), 60000, 60000);
    test::WriteFileBytes(d / "a.jpg", Photo(40, 36, 1));
    test::WriteFileBytes(d / "b.jpg", huge);
    test::WriteFileBytes(d / "c.jpg", Photo(40, 36, 2));
  };
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("PLORIX_JOBS=" + jobs);
    test::Program program;
    test::TempDir dir;
    put(dir);
    test::WriteFileText(program.SettingsPath(), kGoOn);
    test::ChildOptions options;
    options.args = {"rot_180", "*.jpg"};
    options.cwd = dir.Path();
    options.addressSpaceLimit = std::uint64_t{2} << 30;
    options.env = {"PLORIX_JOBS=" + jobs};
    const test::ChildResult r = test::RunChild(program.Exe(), options);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, Console({"a~ROT_180.jpg  -> Ok", "b.jpg  -> Error", "c~ROT_180.jpg  -> Ok"}));
    EXPECT_EQ(r.err, "plorix: b.jpg: not enough memory to convert it\n");
  }
}

// On a terminal the summary counts the files gone past as failed and names
// them, three at most.
TEST(GoOnAfterError, TheSummaryOnATerminalNamesTheFailedFiles) {
  test::Program program;
  test::TempDir dir;
  PutCard(dir);
  test::WriteFileBytes(dir / "g.jpg", PngBytes());
  test::WriteFileText(program.SettingsPath(), kGoOn);
  test::ChildOptions options;
  options.args = {"rot_90", "*.jpg"};
  options.cwd = dir.Path();
  const drivertest::TerminalRun terminal = drivertest::RunOnTerminal(program.Exe(), options);
  const std::string& shown = terminal.screen;
  EXPECT_EQ(terminal.result.exitStatus, 1);
  EXPECT_TRUE(
      std::regex_search(shown, std::regex("\r\nplorix: 3 converted, 0 refused, 4 failed in [0-9]+\\.[0-9]+ s\r\n"
                                          "plorix: failed: b\\.jpg, c\\.jpg, d\\.jpg and 1 more\r\n$")))
      << shown;
}

}  // namespace
}  // namespace plorix
