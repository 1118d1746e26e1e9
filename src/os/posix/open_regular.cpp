#include "os/posix/open_regular.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace plorix {

OpenRegular OpenRegularFile(const std::string& path, int* fd, struct stat* st) {
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (*fd < 0) return errno == ENOENT ? OpenRegular::Missing : OpenRegular::Failed;
  if (::fstat(*fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(*fd);
    *fd = -1;
    return OpenRegular::NotRegular;
  }
  // A regular file reads the same with O_NONBLOCK; it is cleared all the
  // same, so that the descriptor is an ordinary one.
  const int flags = ::fcntl(*fd, F_GETFL);
  if (flags != -1) ::fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
  return OpenRegular::Ok;
}

FdCloser::~FdCloser() {
  if (fd >= 0) ::close(fd);
}

}  // namespace plorix
