/*
 * Reads the run's settings from the settings file and in the same phase writes them back in normal
 * form, beside the about and help entries. The functions ending in "In" work on a SettingsAccess;
 * those that take a path wrap one of them in a SettingsEdit of their own and end with Commit,
 * without which nothing reaches the file. OptInKeys feeds both the reading and SettingsKeys, the
 * list by which stray lines are found, so a row added there is read, written back and searched for
 * with no further code.
 */
#include "settings/settings_file.h"

#include "runtime/clock_locale.h"
#include "settings/about.h"
#include "settings/file_services.h"
#include "text/ascii.h"

namespace plorix {
namespace {

constexpr const char* kAbout = "ABOUT";
constexpr const char* kHelp = "HELP_COMMAND_LINE";
constexpr const char* kLast = "OPERATION_LAST";
constexpr const char* kJpg = "JPG";
constexpr const char* kSave = "SAVE";

constexpr const char* kOutputFolder = "OutputFolder";

constexpr int kDefaultQuality = 70;

// Whether the key stands with a value that is no integer: it then gives
// whichever default is asked for. Reads only.
bool HoldsNoNumber(SettingsAccess& file, const char* section, const char* key) {
  // Two reads with different defaults tell a stored number from text: a stored 0 gives 0 twice, a
  // stored 1 gives 1 twice, and "yes" gives 0, then 1. A missing key would do the same as "yes",
  // hence the test for presence first.
  return file.KeyPresent(section, key) && file.ReadInteger(section, key, 0) == 0 &&
         file.ReadInteger(section, key, 1) == 1;
}

// A yes/no key read with its default `def`; a value that is no number is
// noted in `unread`.
bool ReadYesNoKey(SettingsAccess& file, const char* key, bool def, std::vector<UnreadValue>* unread) {
  if (unread && HoldsNoNumber(file, kSave, key))
    unread->push_back({key, file.ReadString(kSave, key, ""), def ? 1 : 0, true, false});
  // A number other than 0 reads as true, so a stored 7 comes back as 1 when the caller writes the
  // key.
  return file.ReadBool(kSave, key, def);
}

// A yes/no key that plorix never writes unless the user has: where it
// stands, it is read and written back as the other yes/no keys are (an
// invalid value becomes 0).
bool ReadOptInKey(SettingsAccess& file, const char* key, std::vector<UnreadValue>* unread) {
  // Leaving before the write keeps a missing key out of the file.
  if (!file.KeyPresent(kSave, key)) return false;
  const bool value = ReadYesNoKey(file, key, false, unread);
  file.WriteBool(kSave, key, value);
  return value;
}

}  // namespace

std::span<const OptInKey> OptInKeys() {
  static constexpr OptInKey keys[] = {
      {"YesKeepMetadata", &RunSettings::keepMetadata, "outputs keep the camera's EXIF, GPS and colour profile"},
      {"YesAutoOrient", &RunSettings::autoOrient, "photos are turned upright first, as viewers show them"},
      {"YesKeepFileTime", &RunSettings::keepFileTime, "outputs keep their photo's modification time"},
      {"YesGoOnAfterError", &RunSettings::goOnAfterError, "a file that cannot be read or converted ends no batch"},
      {"YesSmoothDownscale", &RunSettings::smoothDownscale, "div_2 to div_16 average the pixels they merge"},
      {"YesLossless", &RunSettings::lossless, "flips and turns move the JPEG's blocks: no quality lost"},
      {"YesRecursive", &RunSettings::recursive, "the mask is matched in its folder and in every folder below"},
      {"YesDropLocation", &RunSettings::dropLocation, "kept metadata leaves out the GPS position and place names"},
  };
  return keys;
}

std::span<const SettingsKey> SettingsKeys() {
  // Built once and not changed afterwards, so the returned span and the pointers StrayKeysIn takes
  // into it stay valid.
  static const std::vector<SettingsKey> keys = [] {
    std::vector<SettingsKey> all{
        {kJpg, "CompressionQuality"}, {kSave, "YesAddOperToFileName"}, {kSave, "YesOverwrite"}};
    for (const OptInKey& key : OptInKeys()) all.push_back({kSave, key.key});
    all.push_back({kSave, kOutputFolder});
    return all;
  }();
  return keys;
}

std::vector<StrayKey> StrayKeysIn(std::span<const ProfileKeyLine> lines) {
  std::vector<StrayKey> stray;
  for (const ProfileKeyLine& line : lines) {
    const SettingsKey* known = nullptr;
    for (const SettingsKey& key : SettingsKeys())
      if (!known && SameTextAscii(line.key, key.key)) known = &key;
    if (!known) continue;
    // The one line that a read reaches: right section, first section of that name, first line of
    // the key in it.
    const auto counts = [&](const ProfileKeyLine& l) {
      return SameTextAscii(l.key, known->key) && l.inSection && SameTextAscii(l.section, known->section) &&
             l.firstSection && l.firstOfKey;
    };
    if (counts(line)) continue;
    StrayKey key;
    key.key = known->key;
    key.written = line.value;
    key.line = line.line;
    key.section = line.section;
    key.home = known->section;
    // The section is tested first, since a line elsewhere may also be the first of its key. In the
    // home section's first occurrence, a line that does not count can only be a repeat: of
    // "YesOverwrite=1" and then "YesOverwrite=0" there, the second is Repeated and its
    // countedValue is "1".
    if (!line.inSection || !SameTextAscii(line.section, known->section))
      key.place = !line.inSection ? StrayKey::Place::NoSection : StrayKey::Place::OtherSection;
    else
      key.place = line.firstSection ? StrayKey::Place::Repeated : StrayKey::Place::LaterSection;
    // The whole list is searched, because the line that counts may stand after the stray one.
    for (const ProfileKeyLine& other : lines) {
      if (!key.counted && counts(other)) {
        key.counted = true;
        key.countedValue = other.value;
      }
    }
    stray.push_back(std::move(key));
  }
  return stray;
}

// Out-of-range values are not clamped: 5 and 100 pass, while 4 and 101 both give 70.
int QualityOrDefault(int quality) noexcept { return quality < 5 || quality > 100 ? kDefaultQuality : quality; }

RunSettings PrepareSettingsIn(SettingsAccess& file, std::span<const HelpText> helpTexts,
                              std::vector<UnreadValue>* unread) {
  file.WriteString(kAbout, "About", "Convert JPG-files (console application)");
  file.WriteString(kAbout, "EXE", "plorix.exe");
  file.WriteString(kAbout, "Version", "1.02  (18.09.2007)");
  file.WriteString(kAbout, "Status", "Freeware");
  file.WriteString(kAbout, "(c)", kCopyright);
  file.WriteString(kAbout, "http", kMakerHttp);
  file.WriteString(kAbout, "mailto", kMakerMail);

  for (const HelpText& help : helpTexts) file.WriteString(kHelp, help.key, help.text);

  // Blanks what an earlier run recorded; the Record functions fill these entries in later.
  file.WriteString(kLast, "Start", "");
  file.WriteString(kLast, "Finish", "");
  file.WriteString(kLast, "Operation", "");
  file.WriteString(kLast, "Mask", "");

  RunSettings prepared;
  const int stored = file.ReadInteger(kJpg, "CompressionQuality", kDefaultQuality);
  const int quality = QualityOrDefault(stored);
  if (unread && file.KeyPresent(kJpg, "CompressionQuality")) {
    // A stored 3 shows up as 70 against 3, but "high" already reads as the default 70, equal to
    // the result, so only HoldsNoNumber catches it.
    const bool noNumber = HoldsNoNumber(file, kJpg, "CompressionQuality");
    if (noNumber || quality != stored)
      unread->push_back(
          {"CompressionQuality", file.ReadString(kJpg, "CompressionQuality", ""), quality, false, !noNumber});
  }
  // Must follow the report above, which quotes the user's text that this write replaces.
  file.WriteInteger(kJpg, "CompressionQuality", quality);
  prepared.quality = quality;

  prepared.addOperationToName = ReadYesNoKey(file, "YesAddOperToFileName", true, unread);
  file.WriteBool(kSave, "YesAddOperToFileName", prepared.addOperationToName);
  prepared.overwrite = ReadYesNoKey(file, "YesOverwrite", false, unread);
  file.WriteBool(kSave, "YesOverwrite", prepared.overwrite);
  // Each row's member pointer selects the flag in RunSettings that its key sets.
  for (const OptInKey& key : OptInKeys()) prepared.*key.flag = ReadOptInKey(file, key.key, unread);
  // A folder is the user's text: read where it stands, never rewritten.
  if (file.KeyPresent(kSave, kOutputFolder)) prepared.outputFolder = file.ReadString(kSave, kOutputFolder, "");
  return prepared;
}

void RecordRequestIn(SettingsAccess& file, const std::string& operation, const std::string& mask) {
  file.WriteString(kLast, "Operation", operation);
  file.WriteString(kLast, "Mask", mask);
}

void RecordStartIn(SettingsAccess& file, const std::string& now) { file.WriteString(kLast, "Start", now); }

void RecordFinishIn(SettingsAccess& file, const std::string& now) { file.WriteString(kLast, "Finish", now); }

// Each phase is one rewrite of the file, however many keys it writes.
RunSettings PrepareSettings(const std::string& settingsPath, std::span<const HelpText> helpTexts,
                            std::vector<UnreadValue>* unread, std::vector<StrayKey>* stray) {
  // When the folder refuses the probe file, writes and Commit do nothing and the settings read are
  // still returned.
  SettingsEdit edit(settingsPath);
  const RunSettings prepared = PrepareSettingsIn(edit, helpTexts, unread);
  if (stray) {
    std::vector<std::string> names;
    for (const SettingsKey& key : SettingsKeys()) names.emplace_back(key.key);
    // Taken from the edited text, so line numbers and counted values match the file as Commit
    // leaves it.
    for (StrayKey& key : StrayKeysIn(edit.KeyLinesOf(names))) stray->push_back(std::move(key));
  }
  edit.Commit();
  return prepared;
}

void RecordRequest(const std::string& settingsPath, const std::string& operation, const std::string& mask) {
  SettingsEdit edit(settingsPath);
  RecordRequestIn(edit, operation, mask);
  edit.Commit();
}

// Opens the file afresh, so edits made to it since the previous phase are kept.
void RecordStart(const std::string& settingsPath) {
  SettingsEdit edit(settingsPath);
  RecordStartIn(edit, NowText());
  edit.Commit();
}

void RecordFinish(const std::string& settingsPath) {
  SettingsEdit edit(settingsPath);
  RecordFinishIn(edit, NowText());
  edit.Commit();
}

}  // namespace plorix
