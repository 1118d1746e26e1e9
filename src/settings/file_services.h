// Stateless file services shared by the settings file and the batch run.
#pragma once

#include <cstdint>
#include <string>

namespace plorix {

// The first name no file takes: the name itself, else name-1, name-2, ...
// (number before the extension) up to 999,998; the given name when all are taken.
std::string FreeFileName(const std::string& name);

// True when the folder that holds `path` accepts a new file (probe file
// "~!789.~~~" created exclusively, closed and deleted). Never raises.
bool DriveWritable(const std::string& path);

void IniWriteString(const std::string& settingsPath, const std::string& section,
                    const std::string& key, std::string value);
void IniWriteInteger(const std::string& settingsPath, const std::string& section,
                     const std::string& key, std::int32_t value);
void IniWriteBool(const std::string& settingsPath, const std::string& section,
                  const std::string& key, bool value);
std::int32_t IniReadInteger(const std::string& settingsPath, const std::string& section,
                            const std::string& key, std::int32_t def);
bool IniReadBool(const std::string& settingsPath, const std::string& section,
                 const std::string& key, bool def);

}  // namespace plorix
