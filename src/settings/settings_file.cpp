#include "settings/settings_file.h"

#include <utility>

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

// The descriptions are stored in code page 1251, as every text of the program.
constexpr std::pair<const char*, const char*> kHelpTexts[] = {
    {"to_BMP", "JPG -> BMP"},
    // original JPG flip horizontal (зеркальное отображение по горизонтали)
    {"flip_horz",
     "original JPG flip horizontal (\xE7\xE5\xF0\xEA\xE0\xEB\xFC\xED\xEE\xE5 "
     "\xEE\xF2\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xE5 \xEF\xEE "
     "\xE3\xEE\xF0\xE8\xE7\xEE\xED\xF2\xE0\xEB\xE8)"},
    // original JPG flip vertical (зеркальное отображение по вертикали)
    {"flip_vert",
     "original JPG flip vertical (\xE7\xE5\xF0\xEA\xE0\xEB\xFC\xED\xEE\xE5 "
     "\xEE\xF2\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xE5 \xEF\xEE "
     "\xE2\xE5\xF0\xF2\xE8\xEA\xE0\xEB\xE8)"},
    // original size JPG /2 (размеры изображения делятся на 2)
    {"div_2",
     "original size JPG /2 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
     "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 2)"},
    // original size JPG /4 (размеры изображения делятся на 4)
    {"div_4",
     "original size JPG /4 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
     "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 4)"},
    // original size JPG /8 (размеры изображения делятся на 8)
    {"div_8",
     "original size JPG /8 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
     "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 8)"},
    // original size JPG /16 (размеры изображения делятся на 16)
    {"div_16",
     "original size JPG /16 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
     "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 16)"},
    // original JPG rotate to 90 (поворот изображения на 90 градусов)
    {"rot_90",
     "original JPG rotate to 90 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 "
     "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xED\xE0 90 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)"},
    // original JPG rotate to 180 (поворот изображения на 180 градусов)
    {"rot_180",
     "original JPG rotate to 180 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 "
     "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xED\xE0 180 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)"},
    // original JPG rotate to 270 (поворот изображения на 270 градусов)
    {"rot_270",
     "original JPG rotate to 270 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 "
     "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xED\xE0 270 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)"},
};

}  // namespace

PreparedSettings PrepareSettingsIn(SettingsAccess& file) {
  file.WriteString(kAbout, "About", "Convert JPG-files (console application)");
  file.WriteString(kAbout, "EXE", "plorix.exe");
  file.WriteString(kAbout, "Version", "1.02  (18.09.2007)");
  file.WriteString(kAbout, "Status", "Freeware");
  file.WriteString(kAbout, "(c)", kCopyright);
  file.WriteString(kAbout, "http", kMakerHttp);
  file.WriteString(kAbout, "mailto", kMakerMail);

  for (const auto& [key, text] : kHelpTexts) file.WriteString(kHelp, key, text);

  file.WriteString(kLast, "Start", "");
  file.WriteString(kLast, "Finish", "");
  file.WriteString(kLast, "Operation", "");
  file.WriteString(kLast, "Mask", "");

  PreparedSettings prepared;
  int quality = file.ReadInteger(kJpg, "CompressionQuality", kDefaultQuality);
  if (quality < 5) quality = kDefaultQuality;
  if (quality > 100) quality = kDefaultQuality;
  file.WriteInteger(kJpg, "CompressionQuality", quality);
  prepared.quality = quality;

  prepared.addOperationToName = file.ReadBool(kSave, "YesAddOperToFileName", true);
  file.WriteBool(kSave, "YesAddOperToFileName", prepared.addOperationToName);
  prepared.overwrite = file.ReadBool(kSave, "YesOverwrite", false);
  file.WriteBool(kSave, "YesOverwrite", prepared.overwrite);
  return prepared;
}

void RecordRequestIn(SettingsAccess& file, const std::string& operation, const std::string& mask) {
  file.WriteString(kLast, "Operation", operation);
  file.WriteString(kLast, "Mask", mask);
}

void RecordStartIn(SettingsAccess& file, const std::string& now) { file.WriteString(kLast, "Start", now); }

void RecordFinishIn(SettingsAccess& file, const std::string& now) { file.WriteString(kLast, "Finish", now); }

// Each phase is one rewrite of the file, however many keys it writes.
PreparedSettings PrepareSettings(const std::string& settingsPath) {
  SettingsEdit edit(settingsPath);
  const PreparedSettings prepared = PrepareSettingsIn(edit);
  edit.Commit();
  return prepared;
}

void RecordRequest(const std::string& settingsPath, const std::string& operation,
                   const std::string& mask) {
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
