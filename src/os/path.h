// Parts of a path. Which bytes end a folder part is the platform's: on POSIX
// only "/" ("\" and ":" are ordinary name characters); on Windows "\", "/"
// and the ":" after a drive letter. Texts are byte strings, used exactly as
// delivered.
#pragma once

#include <string>

namespace plorix {

// True for a byte that ends a folder part.
bool IsPathDelimiter(char c) noexcept;

// Everything up to and including the last delimiter; empty when there is none.
std::string ExtractFilePath(const std::string& path);
// The part after the last delimiter.
std::string ExtractFileName(const std::string& path);
// From the last "." after the last delimiter, the dot included; empty otherwise.
std::string ExtractFileExt(const std::string& path);
// The path without its extension (whole when it has none).
std::string RemoveFileExt(const std::string& path);
// The path with its extension replaced by `ext` (appended when it has none).
std::string ChangeFileExt(const std::string& path, const std::string& ext);

}  // namespace plorix
