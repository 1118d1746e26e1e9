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

PreparedSettings PrepareSettings(const std::string& settingsPath) {
  IniWriteString(settingsPath, kAbout, "About", "Convert JPG-files (console application)");
  IniWriteString(settingsPath, kAbout, "EXE", "plorix.exe");
  IniWriteString(settingsPath, kAbout, "Version", "1.02  (18.09.2007)");
  IniWriteString(settingsPath, kAbout, "Status", "Freeware");
  IniWriteString(settingsPath, kAbout, "(c)", kCopyright);
  IniWriteString(settingsPath, kAbout, "http", kMakerHttp);
  IniWriteString(settingsPath, kAbout, "mailto", kMakerMail);

  for (const auto& [key, text] : kHelpTexts) IniWriteString(settingsPath, kHelp, key, text);

  IniWriteString(settingsPath, kLast, "Start", "");
  IniWriteString(settingsPath, kLast, "Finish", "");
  IniWriteString(settingsPath, kLast, "Operation", "");
  IniWriteString(settingsPath, kLast, "Mask", "");

  PreparedSettings prepared;
  int quality = IniReadInteger(settingsPath, kJpg, "CompressionQuality", kDefaultQuality);
  if (quality < 5) quality = kDefaultQuality;
  if (quality > 100) quality = kDefaultQuality;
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
