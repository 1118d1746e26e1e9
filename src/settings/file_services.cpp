#include "settings/file_services.h"

#include "platform/file_tests.h"
#include "platform/path.h"
#include "platform/profile_file.h"
#include "text/text_helpers.h"

namespace plorix {
namespace {

constexpr int kLastNumber = 999998;
constexpr const char* kProbeName = "~!789.~~~";

}  // namespace

std::string FreeFileName(const std::string& name) {
  const std::string folder = ExtractFilePath(name);
  const std::string ext = ExtractFileExt(name);
  const std::string base = RemoveFileExt(ExtractFileName(name));
  std::string candidate = name;
  for (int counter = 1; counter <= kLastNumber + 1; ++counter) {
    if (!NameTaken(candidate)) return candidate;
    if (counter <= kLastNumber) candidate = folder + base + "-" + std::to_string(counter) + ext;
  }
  return name;
}

bool DriveWritable(const std::string& path) {
  std::string trimmed = path;
  TrimSpaces(trimmed);
  if (trimmed.empty()) return false;
  // The folder that holds the file, not the file-system root: ordinary users
  // cannot write the root, and probing it would silently stop every write.
  const std::string probe = FreeFileName(ExtractFilePath(trimmed) + kProbeName);
  return ProbeNewFile(probe);
}

void IniWriteString(const std::string& settingsPath, const std::string& section,
                    const std::string& key, std::string value) {
  if (!DriveWritable(settingsPath)) return;
  TrimSpaces(value);
  TIniFile ini(settingsPath);
  ini.WriteString(section, key, value);
}

void IniWriteInteger(const std::string& settingsPath, const std::string& section,
                     const std::string& key, std::int32_t value) {
  if (!DriveWritable(settingsPath)) return;
  TIniFile ini(settingsPath);
  ini.WriteInteger(section, key, value);
}

void IniWriteBool(const std::string& settingsPath, const std::string& section,
                  const std::string& key, bool value) {
  if (!DriveWritable(settingsPath)) return;
  TIniFile ini(settingsPath);
  ini.WriteBool(section, key, value);
}

std::int32_t IniReadInteger(const std::string& settingsPath, const std::string& section,
                            const std::string& key, std::int32_t def) {
  const TIniFile ini(settingsPath);
  return ini.ReadInteger(section, key, def);
}

bool IniReadBool(const std::string& settingsPath, const std::string& section,
                 const std::string& key, bool def) {
  const TIniFile ini(settingsPath);
  return ini.ReadBool(section, key, def);
}

}  // namespace plorix
