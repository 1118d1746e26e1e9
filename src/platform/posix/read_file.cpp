/*
 * Opens a path, turns away folders and, on request, anything but regular files, then lets ReadAll
 * pull the bytes through a callback.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plorix {
namespace {

struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

}  // namespace

ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, ReadFrom from) {
  content = FileContent{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::CannotOpen;
  // Closes the descriptor on every return below, and also if ReadAll throws.
  const Closer closer{fd};
  // A folder opens on POSIX but is no file to read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return ReadOutcome::CannotOpen;
  if (from == ReadFrom::RegularFileOnly && !S_ISREG(st.st_mode)) return ReadOutcome::CannotOpen;

  // Pipes and devices have no useful st_size, so they pass 0.
  const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  return ReadAll(expected, [fd](std::uint8_t* at, std::size_t room) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t n = ::read(fd, at, room);
      // Only an interrupted read is retried; other errors reach ReadAll as -1.
      if (n >= 0 || errno != EINTR) return n;
    }
  }, content);
}

}  // namespace plorix
