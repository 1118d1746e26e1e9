// A reference kept for the tests, never part of the program: whether a name
// is a folder, asked of the system directly. The program never asks it (a
// name is taken or free for it, os/file_tests.h); the tests hold the
// program's own file tests and the folders it makes to this answer.
#pragma once

#include <string>

namespace plorix {

// True when the path names a folder (following links).
bool IsDirectory(const std::string& path);

}  // namespace plorix
