// Where the running executable lives.
#pragma once

#include <string>

namespace plorix {

// Full path of the running executable: /proc/self/exe, else argv[0] made
// absolute.
std::string ProgramFile(const char* argv0);

// Its directory part, up to and including the last "/".
std::string ProgramDirectory(const char* argv0);

}  // namespace plorix
