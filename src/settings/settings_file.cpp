#include "settings/settings_file.h"

#include "runtime/clock_locale.h"
#include "settings/about.h"
#include "settings/file_services.h"

namespace plorix {
namespace {

constexpr const char* kAbout = "ABOUT";
constexpr const char* kHelp = "HELP_COMMAND_LINE";
constexpr const char* kLast = "OPERATION_LAST";
constexpr const char* kJpg = "JPG";
constexpr const char* kSave = "SAVE";

constexpr int kDefaultQuality = 70;

// A yes/no key that plorix never writes unless the user has: where it
// stands, it is read and written back as the other yes/no keys are (an
// invalid value becomes 0).
bool ReadOptInKey(SettingsAccess& file, const char* key) {
  if (!file.KeyPresent(kSave, key)) return false;
  const bool value = file.ReadBool(kSave, key, false);
  file.WriteBool(kSave, key, value);
  return value;
}

}  // namespace

int QualityOrDefault(int quality) noexcept { return quality < 5 || quality > 100 ? kDefaultQuality : quality; }

RunSettings PrepareSettingsIn(SettingsAccess& file, std::span<const HelpText> helpTexts) {
  file.WriteString(kAbout, "About", "Convert JPG-files (console application)");
  file.WriteString(kAbout, "EXE", "plorix.exe");
  file.WriteString(kAbout, "Version", "1.02  (18.09.2007)");
  file.WriteString(kAbout, "Status", "Freeware");
  file.WriteString(kAbout, "(c)", kCopyright);
  file.WriteString(kAbout, "http", kMakerHttp);
  file.WriteString(kAbout, "mailto", kMakerMail);

  for (const HelpText& help : helpTexts) file.WriteString(kHelp, help.key, help.text);

  file.WriteString(kLast, "Start", "");
  file.WriteString(kLast, "Finish", "");
  file.WriteString(kLast, "Operation", "");
  file.WriteString(kLast, "Mask", "");

  RunSettings prepared;
  const int quality = QualityOrDefault(file.ReadInteger(kJpg, "CompressionQuality", kDefaultQuality));
  file.WriteInteger(kJpg, "CompressionQuality", quality);
  prepared.quality = quality;

  prepared.addOperationToName = file.ReadBool(kSave, "YesAddOperToFileName", true);
  file.WriteBool(kSave, "YesAddOperToFileName", prepared.addOperationToName);
  prepared.overwrite = file.ReadBool(kSave, "YesOverwrite", false);
  file.WriteBool(kSave, "YesOverwrite", prepared.overwrite);
  prepared.keepMetadata = ReadOptInKey(file, "YesKeepMetadata");
  prepared.autoOrient = ReadOptInKey(file, "YesAutoOrient");
  prepared.keepFileTime = ReadOptInKey(file, "YesKeepFileTime");
  return prepared;
}

void RecordRequestIn(SettingsAccess& file, const std::string& operation, const std::string& mask) {
  file.WriteString(kLast, "Operation", operation);
  file.WriteString(kLast, "Mask", mask);
}

void RecordStartIn(SettingsAccess& file, const std::string& now) { file.WriteString(kLast, "Start", now); }

void RecordFinishIn(SettingsAccess& file, const std::string& now) { file.WriteString(kLast, "Finish", now); }

// Each phase is one rewrite of the file, however many keys it writes.
RunSettings PrepareSettings(const std::string& settingsPath, std::span<const HelpText> helpTexts) {
  SettingsEdit edit(settingsPath);
  const RunSettings prepared = PrepareSettingsIn(edit, helpTexts);
  edit.Commit();
  return prepared;
}

void RecordRequest(const std::string& settingsPath, const std::string& operation, const std::string& mask) {
  SettingsEdit edit(settingsPath);
  RecordRequestIn(edit, operation, mask);
  edit.Commit();
}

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
