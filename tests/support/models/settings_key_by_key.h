// A model kept for the tests, never part of the program: the settings
// file's accesses made one by one, each write probing the folder and
// rewriting the file on its own. The program gathers a phase's accesses
// into one SettingsEdit (settings/file_services.h); the tests hold it to
// the bytes, reads and failures of this key-by-key writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "settings/file_services.h"

namespace plorix {

// Each access straight to the file: every write probes and rewrites it.
class SettingsKeyByKey final : public SettingsAccess {
 public:
  explicit SettingsKeyByKey(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}

  void WriteString(const std::string& section, const std::string& key, std::string value) override;
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) override;
  void WriteBool(const std::string& section, const std::string& key, bool value) override;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) override;
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) override;
  bool ReadBool(const std::string& section, const std::string& key, bool def) override;
  bool KeyPresent(const std::string& section, const std::string& key) override;

 private:
  std::string settingsPath_;
};

// Single accesses: one probe and one rewrite per write.
void IniWriteString(const std::string& settingsPath, const std::string& section, const std::string& key,
                    std::string value);
void IniWriteInteger(const std::string& settingsPath, const std::string& section, const std::string& key,
                     std::int32_t value);
void IniWriteBool(const std::string& settingsPath, const std::string& section, const std::string& key, bool value);
std::int32_t IniReadInteger(const std::string& settingsPath, const std::string& section, const std::string& key,
                            std::int32_t def);
bool IniReadBool(const std::string& settingsPath, const std::string& section, const std::string& key, bool def);

}  // namespace plorix
