/*
 * Reads up to `most` bytes from the start of a regular file and reports its full size.
 */
#include "platform/file_head.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plorix {

bool ReadFileHead(const std::string& path, std::size_t most, std::vector<std::uint8_t>* head,
                  std::uint64_t* size) {
  head->clear();
  *size = 0;
  // O_NONBLOCK keeps opening a FIFO that has no writer from hanging before fstat can turn it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  head->resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, most)));
  std::size_t have = 0;
  while (have < head->size()) {
    const ssize_t n = ::read(fd, head->data() + have, head->size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  // A read error or early end leaves fewer bytes, and the result is still true.
  head->resize(have);
  ::close(fd);
  return true;
}

}  // namespace plorix
