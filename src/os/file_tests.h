// File tests of the kind the FileExists of the Windows program plorix follows
// gave, and the
// small probes the settings file needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plorix {

// A name is taken when a directory entry of that name exists and is not a
// folder. A symbolic link to a folder counts as a folder; a dangling link
// counts as taken.
bool NameTaken(const std::string& path);

// True when the path names a regular file (following links).
bool IsRegularFile(const std::string& path);

// True when the path names a folder (following links).
bool IsFolder(const std::string& path);

// The size of the file the path names (following links); nothing when there
// is none.
std::optional<std::uint64_t> FileSizeOf(const std::string& path);

// True when the path names a folder itself: not a symbolic link to one (nor,
// on Windows, a junction or another reparse point), so that a walk down a
// tree through such folders alone cannot come back to where it was.
bool IsOwnFolder(const std::string& path);

// Creates a new file of this name and removes it again at once. Exclusive
// creation: a file that exists is never truncated or removed. NameTaken when
// a file holds the name (or held it a moment ago: another process's probe);
// Refused when the folder does not take the file, a folder included.
enum class ProbeOutcome { Created, NameTaken, Refused };
ProbeOutcome ProbeNewFile(const std::string& path) noexcept;

// The name whose file a write to `path` replaces: where the platform has
// symbolic links, a link is written through to the file it names.
std::string WriteTargetOf(const std::string& path);

}  // namespace plorix
