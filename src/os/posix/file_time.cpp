/*
 * Reads and sets a file's modification time, in seconds and nanoseconds, following symbolic links
 * both ways.
 */
#include "os/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace plorix {

std::optional<FileModificationTime> ReadModificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileModificationTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                              static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool WriteModificationTime(const std::string& path, const FileModificationTime& time) {
  struct timespec times[2]{};
  // Leaves the access time as it is; a plain zeroed entry would set it to the start of 1970.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = static_cast<long>(time.nanoseconds);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace plorix
