// The writes of a phase gathered into one rewrite must leave the bytes, the
// values read and the failures of the same writes made one by one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/operations.h"
#include "runtime/exceptions.h"
#include "settings/file_services.h"
#include "settings/settings_file.h"
#include "support/models/settings_key_by_key.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ListDir;
using test::TempDir;
using test::WriteFileText;

// A starting state of the program folder.
struct Start {
  const char* name;
  // Called once for each of the two folders compared, so what it makes may depend on nothing but
  // dir. An ASSERT inside it ends only this function, and the test then goes on.
  std::function<void(const TempDir& dir)> make;
};

std::string Path(const TempDir& dir) { return dir / "plorix.ini"; }

void File(const TempDir& dir, const std::string& text) { WriteFileText(Path(dir), text); }

// What one key-by-key run leaves in a folder, as a starting file: a batch
// run, or a run with no argument (after which a start-up changes nothing).
std::string Tidy(bool batch = true) {
  TempDir dir;
  SettingsKeyByKey file(Path(dir));
  PrepareSettingsIn(file, OperationHelpTexts());
  if (batch) {
    // The operation, mask and times differ from those in kPhases, so a file started from this text
    // really changes in the later phases.
    RecordRequestIn(file, "ROT_90", "*.jpg");
    RecordStartIn(file, "1/2/26 3:04:05 pm");
    RecordFinishIn(file, "1/2/26 3:04:06 pm");
  }
  return test::ReadFileText(Path(dir));
}

// Mixes what a rewrite could disturb: names in other letter cases, blanks around the equals sign,
// both kinds of line end, a line without an equals sign and a quoted number with a leading blank.
// Operation already holds the value that the request phase writes.
const std::string kUntidy =
    "; notes of the user\r\n"
    "[about]\r\n"
    "  exe = old.exe \r\n"
    "Mine=kept\r\n"
    "\r\n"
    "[MINE]\n"
    "odd line without equals\n"
    "x=\"quoted \"\n"
    "[Save]\r\n"
    "yesoverwrite = 2\r\n"
    "[JPG]\r\n"
    "CompressionQuality=\" 90\"\r\n"
    "[OPERATION_LAST]\r\n"
    "Operation=FLIP_HORZ\r\n";

const Start kStarts[] = {
    {"absent", [](const TempDir&) {}},
    {"empty", [](const TempDir& d) { File(d, ""); }},
    {"tidy", [](const TempDir& d) { File(d, Tidy()); }},
    {"untidy, user keys and sections", [](const TempDir& d) { File(d, kUntidy); }},
    {"LF only",
     [](const TempDir& d) { File(d, "[JPG]\nCompressionQuality=4\n[SAVE]\nYesAddOperToFileName=0\n[X]\ny=1\n"); }},
    {"CR only", [](const TempDir& d) { File(d, "[JPG]\rCompressionQuality=85\r[SAVE]\rYesOverwrite=1\r"); }},
    {"no line end at the end", [](const TempDir& d) { File(d, "[SAVE]\r\nYesOverwrite=1"); }},
    {"cut after a CR", [](const TempDir& d) { File(d, "[OPERATION_LAST]\r\nMask=x\r"); }},
    {"duplicate sections",
     [](const TempDir& d) {
       // YesOverwrite stands only in the second [SAVE]. Reads and writes stop at the first section
       // of a name, so for both ways of writing the key is absent and the later sections are left
       // alone.
       File(d,
            "[JPG]\r\nCompressionQuality=85\r\n[SAVE]\r\nYesAddOperToFileName=0\r\n"
            "[JPG]\r\nCompressionQuality=90\r\n[SAVE]\r\nYesOverwrite=1\r\n");
     }},
    {"quoted quality with a trailing blank",
     [](const TempDir& d) { File(d, "[JPG]\r\nCompressionQuality=\"80 \"\r\n"); }},
    {"read-only file",
     [](const TempDir& d) {
       File(d, "[JPG]\r\nCompressionQuality=90\r\n");
       ASSERT_EQ(::chmod(Path(d).c_str(), 0444), 0);
     }},
    {"read-only file that is already up to date",
     [](const TempDir& d) {
       // Writes of values that are already there meet a file without write permission. The test
       // does not say what must happen, only that both ways do the same.
       File(d, Tidy(false));
       ASSERT_EQ(::chmod(Path(d).c_str(), 0440), 0);
     }},
    {"folder in place of the file", [](const TempDir& d) { ASSERT_EQ(::mkdir(Path(d).c_str(), 0755), 0); }},
    {"folder refuses the probe",
     [](const TempDir& d) {
       File(d, "[JPG]\r\nCompressionQuality=4\r\n[SAVE]\r\nYesOverwrite=1\r\n");
       // A folder under the probe's name makes the probe fail, so the writes are skipped without
       // an error while the values in the file can still be read.
       ASSERT_EQ(::mkdir((d / "~!789.~~~").c_str(), 0755), 0);
     }},
    {"link to the file",
     [](const TempDir& d) {
       // The link and its target both lie in the folder, so a write that replaced the link with a
       // file, or changed the target's mode 0640, would show in the listing.
       WriteFileText(d / "real.ini", kUntidy);
       ASSERT_EQ(::chmod((d / "real.ini").c_str(), 0640), 0);
       ASSERT_EQ(::symlink((d / "real.ini").c_str(), Path(d).c_str()), 0);
     }},
};

// What an observer sees after a phase.
struct Seen {
  std::string error;  // class and message of a failure, empty when none
  RunSettings prepared;
  std::vector<std::string> names;
  // Folders and links add no entry here, so an index into bytes does not match the same index in
  // names.
  std::vector<std::string> bytes;  // of every regular file in the folder
  std::vector<unsigned> modes;
};

Seen Look(const TempDir& dir) {
  Seen seen;
  seen.names = ListDir(dir.Path());
  for (const std::string& name : seen.names) {
    struct stat st {};
    // Because lstat describes a link and not its target, the mode tells whether plorix.ini is
    // still a link. The target is seen under its own name.
    if (::lstat((dir / name).c_str(), &st) != 0) continue;
    seen.modes.push_back(st.st_mode);
    if (S_ISREG(st.st_mode)) seen.bytes.push_back(test::ReadFileText(dir / name));
  }
  return seen;
}

void ExpectSame(const Seen& gathered, const Seen& single, const std::string& what) {
  EXPECT_EQ(gathered.error, single.error) << what;
  // The settings are compared field by field, so a field added to RunSettings is checked only once
  // it has a line here.
  EXPECT_EQ(gathered.prepared.quality, single.prepared.quality) << what;
  EXPECT_EQ(gathered.prepared.addOperationToName, single.prepared.addOperationToName) << what;
  EXPECT_EQ(gathered.prepared.overwrite, single.prepared.overwrite) << what;
  EXPECT_EQ(gathered.names, single.names) << what;
  EXPECT_EQ(gathered.bytes, single.bytes) << what;
  EXPECT_EQ(gathered.modes, single.modes) << what;
}

// The phases of a run in order; each gets the way of reaching the file and
// says what the run read.
using Phase = std::function<void(SettingsAccess& file, RunSettings& prepared)>;

// Only the start-up phase sets the prepared settings, and the later ones leave them as they are.
// The mask has outer blanks so that both ways must trim it alike.
const std::pair<const char*, Phase> kPhases[] = {
    {"start-up", [](SettingsAccess& f, RunSettings& p) { p = PrepareSettingsIn(f, OperationHelpTexts()); }},
    {"request", [](SettingsAccess& f, RunSettings&) { RecordRequestIn(f, "FLIP_HORZ", "  *.jpg "); }},
    {"start", [](SettingsAccess& f, RunSettings&) { RecordStartIn(f, "17.12.2026 8:05:07"); }},
    {"finish", [](SettingsAccess& f, RunSettings&) { RecordFinishIn(f, "17.12.2026 8:05:09"); }},
};

// Runs one phase in the folder, key by key or gathered, and looks.
Seen RunPhase(const TempDir& dir, const Phase& phase, bool gathered, RunSettings& prepared) {
  std::string error;
  try {
    // What the phase read reaches the run only when the phase returns.
    RunSettings read = prepared;
    if (gathered) {
      SettingsEdit edit(Path(dir));
      phase(edit, read);
      // The commit belongs inside the try block because it may be the step that fails. When the
      // phase itself raises, the commit is never reached and the gathered writes are dropped.
      edit.Commit();
    } else {
      SettingsKeyByKey file(Path(dir));
      phase(file, read);
    }
    prepared = read;
  } catch (const Exception& e) {
    error = std::string(e.ClassName()) + ": " + e.Message();
  }
  // The folder is looked at after a failure too, and only once the object that wrote to it has
  // been destroyed.
  Seen seen = Look(dir);
  seen.error = error;
  seen.prepared = prepared;
  return seen;
}

TEST(SettingsEdit, GatheredPhasesGiveTheBytesOfTheKeyByKeyWrites) {
  for (const Start& start : kStarts) {
    TempDir single;
    TempDir gathered;
    start.make(single);
    start.make(gathered);
    RunSettings preparedSingle;
    RunSettings preparedGathered;
    // Neither folder is reset between phases, so each phase starts from what the one before it
    // left, even after an error. A difference in an early phase can therefore show up again in the
    // later ones.
    for (const auto& [name, phase] : kPhases) {
      const Seen expected = RunPhase(single, phase, false, preparedSingle);
      const Seen seen = RunPhase(gathered, phase, true, preparedGathered);
      Seen comparable = seen;
      // The message names the folder, which differs between the two runs.
      if (!comparable.error.empty()) {
        const std::string::size_type at = comparable.error.find(gathered.Path());
        // Both messages then name the folder of the key-by-key run. Only the first occurrence is
        // replaced, which is enough for "Unable to write to" followed by one path.
        if (at != std::string::npos) comparable.error.replace(at, gathered.Path().size(), single.Path());
      }
      ExpectSame(comparable, expected, std::string(start.name) + ", " + name);
    }
  }
}

TEST(SettingsEdit, ReadsSeeTheWritesBeforeThem) {
  TempDir dir;
  SettingsEdit edit(Path(dir));
  EXPECT_EQ(edit.ReadInteger("JPG", "CompressionQuality", 70), 70);
  edit.WriteInteger("JPG", "CompressionQuality", 85);
  edit.WriteString("S", "Padded", "  12  ");
  EXPECT_EQ(edit.ReadInteger("JPG", "CompressionQuality", 70), 85);
  // The pending value is already trimmed when it is read back, so "  12  " counts as the number 12
  // before any file exists.
  EXPECT_EQ(edit.ReadInteger("S", "Padded", 0), 12);
  EXPECT_FALSE(test::Exists(Path(dir))) << "nothing reaches the file before the commit";
  edit.Commit();
  EXPECT_EQ(test::ReadFileText(Path(dir)), "[JPG]\r\nCompressionQuality=85\r\n[S]\r\nPadded=12\r\n");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"plorix.ini"});
}

TEST(SettingsEdit, AFileThatCannotBeReadFailsAtTheFirstWrite) {
  TempDir dir;
  ASSERT_EQ(::mkdir(Path(dir).c_str(), 0755), 0);
  SettingsEdit edit(Path(dir));
  // Reading alone raises nothing and gives the default, as for a missing file.
  EXPECT_EQ(edit.ReadInteger("JPG", "CompressionQuality", 70), 70);
  try {
    // The error has to come from this write and not wait for Commit, so that a phase stops at the
    // same point as it does with key-by-key writes.
    edit.WriteString("ABOUT", "About", "x");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + Path(dir));
  }
}

}  // namespace
}  // namespace plorix
