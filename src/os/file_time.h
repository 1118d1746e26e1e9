// A file's modification time (on Windows its last-write time), read from one
// file and given to another, for outputs that keep their source's time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plorix {

// As the platform keeps it; only ever handed back to WriteModificationTime.
struct FileModificationTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

// The time of the file `path` names (links followed); none when it cannot be read.
std::optional<FileModificationTime> ReadModificationTime(const std::string& path);

// Gives the file `path` names that time, leaving its access time; false when
// that fails.
bool WriteModificationTime(const std::string& path, const FileModificationTime& time);

}  // namespace plorix
