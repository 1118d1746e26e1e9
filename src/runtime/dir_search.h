// Directory search in the manner of the Windows FindFirstFile that the program
// plorix follows listed its files with:
// a mask "folder/pattern" with the wildcards * and ?, letters matched without
// regard to ASCII case.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plorix {

struct DirEntry {
  std::string name;          // without directory
  bool isDirectory = false;  // following links
  bool isRegular = false;    // a regular file, following links
  std::uint64_t size = 0;    // following links; 0 when the entry cannot be examined
};

// `*` matches any run of characters (none, dots included), `?` exactly one
// character: one whole UTF-8 character when `name` is valid UTF-8, else one
// byte. ASCII letters match either case. The pattern "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view pattern);

// The entries of the mask's folder (its folder part, the current folder when
// there is none) that its last component matches, sorted by name with ASCII
// case folded, then bytewise. "." and ".." never appear. A pattern without
// wildcards names one entry: the exact name when present, else the first
// that matches regardless of case. A folder that is missing or cannot be
// read gives no entries. The platform enumerates; matching and order are
// the shared rules below, the same on every platform.
std::vector<DirEntry> SearchDirectory(const std::string& mask);

// For the platform layers: the entries of `folder` (the current folder when
// empty; a folder part keeps its separator) whose names `wanted` accepts, in
// any order, with "." and ".." left out. A missing or unreadable folder
// gives none.
std::vector<DirEntry> ReadFolder(const std::string& folder, const std::function<bool(std::string_view)>& wanted);

}  // namespace plorix
