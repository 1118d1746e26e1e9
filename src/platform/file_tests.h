// File tests of the kind the original platform's FileExists gave.
#pragma once

#include <string>

namespace plorix {

// A name is taken when a directory entry of that name exists and is not a
// folder. A symbolic link to a folder counts as a folder; a dangling link
// counts as taken.
bool NameTaken(const std::string& path);

// True when the path names a folder (following links).
bool IsDirectory(const std::string& path);

// True when the path names a regular file (following links).
bool IsRegularFile(const std::string& path);

}  // namespace plorix
