#include "settings/settings_file.h"

#include "platform/clock_locale.h"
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

}  // namespace

int QualityOrDefault(int quality) noexcept {
  return quality < 5 || quality > 100 ? kDefaultQuality : quality;
}

RunSettings PrepareSettings(const std::string& settingsPath, std::span<const HelpText> helpTexts) {
  IniWriteString(settingsPath, kAbout, "About", "Convert JPG-files (console application)");
  IniWriteString(settingsPath, kAbout, "EXE", "plorix.exe");
  IniWriteString(settingsPath, kAbout, "Version", "1.02  (18.09.2007)");
  IniWriteString(settingsPath, kAbout, "Status", "Freeware");
  IniWriteString(settingsPath, kAbout, "(c)", kCopyright);
  IniWriteString(settingsPath, kAbout, "http", kMakerHttp);
  IniWriteString(settingsPath, kAbout, "mailto", kMakerMail);

  for (const HelpText& help : helpTexts) IniWriteString(settingsPath, kHelp, help.key, help.text);

  IniWriteString(settingsPath, kLast, "Start", "");
  IniWriteString(settingsPath, kLast, "Finish", "");
  IniWriteString(settingsPath, kLast, "Operation", "");
  IniWriteString(settingsPath, kLast, "Mask", "");

  RunSettings prepared;
  const int quality = QualityOrDefault(IniReadInteger(settingsPath, kJpg, "CompressionQuality", kDefaultQuality));
  IniWriteInteger(settingsPath, kJpg, "CompressionQuality", quality);
  prepared.quality = quality;

  prepared.addOperationToName = IniReadBool(settingsPath, kSave, "YesAddOperToFileName", true);
  IniWriteBool(settingsPath, kSave, "YesAddOperToFileName", prepared.addOperationToName);
  prepared.overwrite = IniReadBool(settingsPath, kSave, "YesOverwrite", false);
  IniWriteBool(settingsPath, kSave, "YesOverwrite", prepared.overwrite);
  return prepared;
}

void RecordRequest(const std::string& settingsPath, const std::string& operation,
                   const std::string& mask) {
  IniWriteString(settingsPath, kLast, "Operation", operation);
  IniWriteString(settingsPath, kLast, "Mask", mask);
}

void RecordStart(const std::string& settingsPath) {
  IniWriteString(settingsPath, kLast, "Start", NowText());
}

void RecordFinish(const std::string& settingsPath) {
  IniWriteString(settingsPath, kLast, "Finish", NowText());
}

}  // namespace plorix
