// Path syntax on POSIX: "/" is the only separator; "\" and ":" are ordinary
// name characters. Texts are byte strings, used exactly as delivered.
#pragma once

#include <string>

namespace plorix {

// Everything up to and including the last "/"; empty when there is none.
std::string ExtractFilePath(const std::string& path);
// The part after the last "/".
std::string ExtractFileName(const std::string& path);
// From the last "." after the last "/", the dot included; empty otherwise.
std::string ExtractFileExt(const std::string& path);
// The path without its extension (whole when it has none).
std::string RemoveFileExt(const std::string& path);
// The path with its extension replaced by `ext` (appended when it has none).
std::string ChangeFileExt(const std::string& path, const std::string& ext);

}  // namespace plorix
