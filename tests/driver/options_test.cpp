// The options before the operation code: how the command line is read, what
// is said about one that is wrong, and that each option does for its run what
// its settings key does, without ever writing the key.
#include "driver/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/batch_report.h"
#include "driver/command_line_notes.h"
#include "driver_test_util.h"
#include "support/models/ini_file.h"
#include "support/test_support.h"

namespace plorix {
namespace optionstest {

using Args = std::vector<std::string>;
using Kind = OptionError::Kind;

TEST(Options, ReadOffTheCommandLineUpToTheOperation) {
  struct Case {
    Args args;
    std::size_t rest;
    std::optional<Kind> error;
  };
  const Case cases[] = {
      {{"plorix"}, 1, {}},
      {{"plorix", "rot_90", "*.jpg"}, 1, {}},
      {{"plorix", "--lossless", "--jobs", "3", "rot_90", "*.jpg"}, 4, {}},
      {{"plorix", "--jobs=3", "rot_90"}, 2, {}},
      // Options stand before the operation only; one after it is the mask.
      {{"plorix", "rot_90", "--lossless"}, 1, {}},
      // "--" ends them, so that a following "--x" is the operation again.
      {{"plorix", "--lossless", "--", "--x", "*.jpg"}, 3, {}},
      // One dash is no option, nor is a blank before the dashes.
      {{"plorix", "-lossless", "*.jpg"}, 1, {}},
      {{"plorix", " --lossless", "*.jpg"}, 1, {}},
      // The help and the version are asked for as they always were.
      {{"plorix", "--help"}, 1, {}},
      {{"plorix", "--version", "x"}, 1, {}},
      {{"plorix", "--lossless", "--help"}, 2, {}},
      {{"plorix", "--loseless", "rot_90", "*.jpg"}, 1, Kind::Unknown},
      {{"plorix", "--lossless", "--Lossless", "rot_90"}, 2, Kind::Unknown},
      {{"plorix", "--jobs"}, 1, Kind::MissingValue},
      // A value never begins with "--": the option before it lacks one.
      {{"plorix", "--jobs", "--lossless", "rot_90", "*.jpg"}, 1, Kind::MissingValue},
      {{"plorix", "--jobs", "0", "rot_90"}, 1, Kind::BadValue},
      {{"plorix", "--jobs", "-2", "rot_90"}, 1, Kind::BadValue},
      {{"plorix", "--jobs", " 2", "rot_90"}, 1, Kind::BadValue},
      {{"plorix", "--jobs=", "rot_90"}, 1, Kind::BadValue},
      {{"plorix", "--lossless=1", "rot_90"}, 1, Kind::ValueGiven},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunSettings run;
    RunOptions options;
    const ParsedOptions parsed = ReadOptions(c.args, run, options);
    EXPECT_EQ(parsed.rest, c.rest);
    EXPECT_EQ(parsed.error.has_value(), c.error.has_value());
    if (parsed.error && c.error) {
      EXPECT_EQ(parsed.error->kind, *c.error);
    }
  }
}

TEST(Options, SetTheRunsValuesAndKeepTheirWordsForACommandToldLater) {
  RunSettings run;
  run.quality = 85;
  RunOptions options;
  const ParsedOptions parsed =
      ReadOptions({"plorix", "--keep-metadata", "--jobs", "12", "--overwrite", "rot_90", "a.jpg"}, run, options);
  ASSERT_FALSE(parsed.error);
  EXPECT_TRUE(run.keepMetadata);
  EXPECT_TRUE(run.overwrite);
  EXPECT_FALSE(run.lossless);
  EXPECT_EQ(run.quality, 85);
  EXPECT_EQ(options.jobs, "12");
  EXPECT_EQ(options.given, (Args{"--keep-metadata", "--jobs", "12", "--overwrite"}));
}

// The command that takes the files a failure left unreached sends their
// outputs where the run sent the others.
TEST(Options, TheCommandForTheFilesNotReachedCarriesThem) {
  const RunSettings run;
  RunOptions options;
  options.given = {"--out", "my web", "--recursive", "--jobs=2"};
  const BatchRequest request{*FindOperation("ROT_90"), run, nullptr, options};
  const std::vector<std::string> notReached{"p/c.jpg"};
  EXPECT_EQ(NotReachedLines(notReached, request, {false, false}).back(),
            "plorix: to go on with it: plorix --out 'my web' --recursive --jobs=2 rot_90 'p/c.jpg' 70");
}

TEST(Options, AnUnknownOneIsNamedWithTheNearest) {
  struct Case {
    std::string typed, nearest;
  };
  const Case cases[] = {
      {"--loseless", "--lossless"},
      {"--keep", "--keep-metadata or --keep-file-time"},
      {"--Keep-Metadata", "--keep-metadata"},
      {"--job=4", "--jobs"},
      {"-overwrite", "--overwrite"},
      {"--go-no", "--go-on"},
      {"--xyzzy", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string names;
    for (const CommandOption* option : NearestOptions(c.typed))
      names += (names.empty() ? "" : " or ") + std::string(option->name);
    EXPECT_EQ(names, c.nearest);
  }
}

// ---- end to end ---------------------------------------------------------------

using drivertest::Snapshot;
using drivertest::SnapshotOf;

constexpr time_t kOldTime = 1000000000;

// A run's whole effect: what it printed, its status, the photos' folder and
// which of its files bear the old time the sources were given.
struct Effect {
  int status = -1;
  std::string out, err;
  Snapshot folder;
  std::vector<std::string> oldTime;
  bool operator==(const Effect&) const = default;
};

// The folder "p" of a fresh program folder, with a photo that every key
// changes the output of (EXIF with an Orientation, sides the lossless moves
// take, an old modification time), a file that is no photo after it, and
// the output a run of rot_90 would take already there.
void MakePhotos(const test::Program& p) {
  const std::string dir = p.Dir() + "/p";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  test::WriteFileBytes(dir + "/a.jpg", drivertest::Photo(64, 48));
  drivertest::RunTool("exiftool -q -overwrite_original -Orientation#=6 -Make=Camera '" + dir + "/a.jpg'");
  test::WriteFileText(dir + "/b.jpg", "not a photo");
  test::WriteFileBytes(dir + "/a~ROT_90.jpg", drivertest::Photo(16, 16, 2));
  const utimbuf old{kOldTime, kOldTime};
  for (const char* name : {"/a.jpg", "/b.jpg", "/a~ROT_90.jpg"}) ASSERT_EQ(::utime((dir + name).c_str(), &old), 0);
}

Effect RunIn(const test::Program& p, const Args& args, const Args& env = {}) {
  const test::Program::Result r = p.Run(args, "", env);
  Effect effect{r.exitStatus, r.out, r.err, SnapshotOf(p.Dir() + "/p"), {}};
  for (const std::string& name : drivertest::PathsOf(effect.folder)) {
    struct stat st {};
    if (::stat((p.Dir() + "/p/" + name).c_str(), &st) == 0 && st.st_mtime == kOldTime) effect.oldTime.push_back(name);
  }
  return effect;
}

// The settings file with the [SAVE] line `line` ("Key=value") in place of
// the key's line, or added at its end.
std::string WithSaveLine(std::string ini, const std::string& line) {
  const std::string key = line.substr(0, line.find('=') + 1);
  const std::size_t at = ini.find("\r\n" + key);
  if (at == std::string::npos) return ini + line + "\r\n";
  const std::size_t end = ini.find("\r\n", at + 2);
  return ini.replace(at + 2, end - at - 2, line);
}

TEST(Options, EachDoesWhatItsKeyDoesAndLeavesTheSettingsFileAsWithout) {
  struct Case {
    Args option;
    std::string key;  // the [SAVE] line, or the environment's for --jobs
    std::string operation;
    bool changes = true;  // the run differs from one without the key
    // The option's exit status where it differs from the key's: --go-on
    // tells a run that went on past a failed file (2) from one that failed.
    int status = -1;
  };
  const Case cases[] = {
      {{"--keep-metadata"}, "YesKeepMetadata=1", "rot_180"},
      {{"--auto-orient"}, "YesAutoOrient=1", "flip_horz"},
      {{"--keep-file-time"}, "YesKeepFileTime=1", "flip_vert"},
      {{"--go-on"}, "YesGoOnAfterError=1", "flip_vert", true, 2},
      {{"--smooth"}, "YesSmoothDownscale=1", "div_2"},
      {{"--lossless"}, "YesLossless=1", "rot_90"},
      {{"--overwrite"}, "YesOverwrite=1", "rot_90"},
      {{"--jobs", "2"}, "PLORIX_JOBS=2", "div_4", false},
      {{"--jobs=1"}, "PLORIX_JOBS=1", "div_4", false},
      // Without kept metadata there is no location to leave out.
      {{"--drop-location"}, "YesDropLocation=1", "rot_180", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const bool variable = c.key.starts_with("PLORIX_");
    // Each run in a program folder of its own, set up alike.
    test::Program keyed, optioned, plain;
    for (const test::Program* p : {&keyed, &optioned, &plain}) {
      MakePhotos(*p);
      ASSERT_EQ(p->Run({}).exitStatus, 0);  // the settings file as a first run writes it
    }
    if (!variable)
      test::WriteFileText(keyed.SettingsPath(), WithSaveLine(test::ReadFileText(keyed.SettingsPath()), c.key));
    Args args = c.option;
    args.insert(args.end(), {c.operation, "p/*.jpg"});
    const Effect byKey = RunIn(keyed, {c.operation, "p/*.jpg"}, variable ? Args{c.key} : Args{});
    Effect byOption = RunIn(optioned, args);
    const Effect without = RunIn(plain, {c.operation, "p/*.jpg"});
    if (c.status >= 0) {
      EXPECT_EQ(byKey.status, 1);
      EXPECT_EQ(byOption.status, c.status);
      byOption.status = byKey.status;
    }
    EXPECT_EQ(byOption, byKey);
    if (c.changes) {
      EXPECT_NE(without, byKey);
    }
    // The keys as a run without the option leaves them (the record of the
    // run above them holds its times, and whether it finished).
    const auto keys = [](const test::Program& p) {
      const std::string ini = test::ReadFileText(p.SettingsPath());
      return ini.substr(ini.find("[JPG]"));
    };
    EXPECT_EQ(keys(optioned), keys(plain));
  }
}

TEST(Options, AWrongOneGivesTheHelpScreenAndIsRecordedAsBefore) {
  struct Case {
    Args args;
    std::string said;             // the last line on standard error
    std::string operation, mask;  // as OPERATION_LAST records them
  };
  const Case cases[] = {
      {{"--kep-metadata", "rot_90", "p/*.jpg"},
       "plorix: \"--kep-metadata\" is not an option; the nearest: --keep-metadata",
       "--KEP-METADATA",
       "rot_90"},
      {{"--lossless", "--xyzzy", "rot_90", "p/*.jpg"}, "plorix: \"--xyzzy\" is not an option", "--LOSSLESS", "--xyzzy"},
      {{"--jobs"}, "plorix: --jobs needs a value after it: --jobs N", "", ""},
      {{"--jobs", "--lossless", "rot_90", "p/*.jpg"},
       "plorix: --jobs needs a value after it: --jobs N",
       "--JOBS",
       "--lossless"},
      {{"--jobs", "many", "rot_90", "p/*.jpg"},
       "plorix: --jobs \"many\" is not read: the number of image threads is a whole number above 0",
       "--JOBS",
       "many"},
      {{"--go-on=yes", "rot_90", "p/*.jpg"},
       "plorix: \"--go-on=yes\": --go-on takes no value",
       "--GO-ON=YES",
       "rot_90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    test::Program p;
    MakePhotos(p);
    const test::Program::Result help = p.Run({});
    const Snapshot before = SnapshotOf(p.Dir() + "/p");
    const test::Program::Result r = p.Run(c.args);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, help.out);
    const std::string expected = drivertest::Lines(drivertest::HelpNoteLines(p.SettingsPath())) + c.said + "\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(SnapshotOf(p.Dir() + "/p"), before);
    TIniFile ini(p.SettingsPath());
    EXPECT_EQ(ini.ReadString("OPERATION_LAST", "Operation", "?"), c.operation);
    EXPECT_EQ(ini.ReadString("OPERATION_LAST", "Mask", "?"), c.mask);
  }
}

TEST(Options, AfterThemTheOperationIsJudgedAsAlone) {
  // The reason a command line made no batch speaks of what follows the options.
  test::Program p;
  const test::Program::Result r = p.Run({"--lossless", "rot_9", "*.jpg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, drivertest::Lines(drivertest::HelpNoteLines(p.SettingsPath())) +
                       "plorix: \"rot_9\" is not an operation; the nearest: rot_90\n");
  EXPECT_EQ(TIniFile(p.SettingsPath()).ReadString("OPERATION_LAST", "Operation", "?"), "ROT_9");
}

}  // namespace optionstest
}  // namespace plorix
