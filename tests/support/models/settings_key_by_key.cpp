// A model kept for the tests (see settings_key_by_key.h).
#include "support/models/settings_key_by_key.h"

#include <utility>

#include "support/models/ini_file.h"

namespace plorix {

// Passes each settings access straight on to the file, with the path as the only state. Writes go
// through the free functions below, each of which makes a SettingsEdit for one key and commits it
// before returning, so two writes are two commits. Reads go through a fresh TIniFile, never
// through a SettingsEdit.
void SettingsKeyByKey::WriteString(const std::string& section, const std::string& key, std::string value) {
  IniWriteString(settingsPath_, section, key, std::move(value));
}

void SettingsKeyByKey::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
  IniWriteInteger(settingsPath_, section, key, value);
}

void SettingsKeyByKey::WriteBool(const std::string& section, const std::string& key, bool value) {
  IniWriteBool(settingsPath_, section, key, value);
}

std::string SettingsKeyByKey::ReadString(const std::string& section, const std::string& key, const std::string& def) {
  return TIniFile(settingsPath_).ReadString(section, key, def);
}

std::int32_t SettingsKeyByKey::ReadInteger(const std::string& section, const std::string& key, std::int32_t def) {
  return IniReadInteger(settingsPath_, section, key, def);
}

bool SettingsKeyByKey::ReadBool(const std::string& section, const std::string& key, bool def) {
  return IniReadBool(settingsPath_, section, key, def);
}

// Presence is found by reading twice with different defaults. A missing key gives back each
// default, "0" then "1", and both comparisons fail. A key that holds "0" passes the first read
// unnoticed but differs from "1" in the second; any value other than "0" shows in the first.
bool SettingsKeyByKey::KeyPresent(const std::string& section, const std::string& key) {
  const TIniFile ini(settingsPath_);
  return ini.ReadString(section, key, "0") != "0" || ini.ReadString(section, key, "1") != "1";
}

void IniWriteString(const std::string& settingsPath, const std::string& section, const std::string& key,
                    std::string value) {
  SettingsEdit edit(settingsPath);
  edit.WriteString(section, key, std::move(value));
  // The edit lives only for this call, so what Commit raises reaches the caller of this one write.
  edit.Commit();
}

void IniWriteInteger(const std::string& settingsPath, const std::string& section, const std::string& key,
                     std::int32_t value) {
  SettingsEdit edit(settingsPath);
  edit.WriteInteger(section, key, value);
  edit.Commit();
}

void IniWriteBool(const std::string& settingsPath, const std::string& section, const std::string& key, bool value) {
  SettingsEdit edit(settingsPath);
  edit.WriteBool(section, key, value);
  edit.Commit();
}

std::int32_t IniReadInteger(const std::string& settingsPath, const std::string& section, const std::string& key,
                            std::int32_t def) {
  const TIniFile ini(settingsPath);
  return ini.ReadInteger(section, key, def);
}

bool IniReadBool(const std::string& settingsPath, const std::string& section, const std::string& key, bool def) {
  const TIniFile ini(settingsPath);
  return ini.ReadBool(section, key, def);
}

}  // namespace plorix
