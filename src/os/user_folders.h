// The per-user folder where a program keeps its settings, and making it.
#pragma once

#include <string>

namespace plorix {

// The folder for per-user settings, ending in a delimiter: on POSIX
// $XDG_CONFIG_HOME (when set to an absolute path), else $HOME/.config; on
// Windows %APPDATA%. Empty when the environment names none.
std::string UserConfigFolder();

// Makes the folder and every missing folder above it (mode 0700 on POSIX).
// True when the folder exists afterwards.
bool MakeFolders(const std::string& folder) noexcept;

}  // namespace plorix
