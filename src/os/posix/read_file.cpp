/*
 * Opens the file and lets ReadAll fetch its content through a lambda around read, with the size
 * from fstat as the first estimate.
 */
#include "os/read_file.h"

#include <unistd.h>

#include <cerrno>

#include "os/posix/open_regular.h"

namespace plorix {

ReadOutcome ReadRegularFile(const std::string& path, std::size_t most, const GrowFn& grow, std::size_t* size,
                            const ContentEndFn& end) {
  *size = 0;
  int fd = -1;
  struct stat st {};
  switch (OpenRegularFile(path, &fd, &st)) {
    case OpenRegular::Ok: break;
    case OpenRegular::Missing: return ReadOutcome::Missing;
    case OpenRegular::NotRegular:
    case OpenRegular::Failed: return ReadOutcome::CannotOpen;
  }
  // Closes the descriptor on every way out, also when ReadAll throws.
  const FdCloser closer{fd};
  return ReadAll(
      static_cast<std::size_t>(st.st_size), most,
      [fd](std::uint8_t* at, std::size_t room) -> std::ptrdiff_t {
        for (;;) {
          const ssize_t n = ::read(fd, at, room);
          // A read that a signal interrupted is tried again.
          if (n >= 0 || errno != EINTR) return n;
        }
      },
      grow, size, end);
}

}  // namespace plorix
