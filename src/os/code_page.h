// The program's texts are UTF-8; what the settings file holds is written in
// the system's own 8-bit convention.
#pragma once

#include <string>

namespace plorix {

// A value as the settings file stores it: unchanged on POSIX, where names
// are UTF-8 bytes; on Windows in the ANSI code page, as the profile
// services store a text, with "?" for each character the code page lacks.
std::string SettingsFileText(const std::string& text);

}  // namespace plorix
