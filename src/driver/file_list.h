// The files a run takes from a list instead of a mask: one path a line, or
// separated by NUL bytes (the form `find -print0` gives, for names that hold
// a line break).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plorix {

enum class ListSeparator { Line, Nul };

// The paths of a list, in its order. Lines end with LF or CR LF (a list
// written on Windows), the last one with the text too; empty entries are
// skipped, and a UTF-8 byte order mark before the first is no part of it.
// Nothing else is trimmed: a name may begin or end with a blank. Paths are
// taken as they stand, relative to the folder the run starts in.
std::vector<std::string> ParseFileList(std::string_view text, ListSeparator separator);

// The list read from `path` ("-": standard input) and parsed; false, with
// the system's words in `why`, when it cannot be read.
bool ReadFileList(const std::string& path, ListSeparator separator, std::vector<std::string>& files, std::string& why);

}  // namespace plorix
