/*
 * Reads at most `most` bytes from the start of a regular file and reports its full size as well.
 */
#include "os/file_head.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/posix/open_regular.h"

namespace plorix {

bool ReadFileHead(const std::string& path, std::size_t most, std::vector<std::uint8_t>* head, std::uint64_t* size) {
  head->clear();
  *size = 0;
  int fd = -1;
  struct stat st {};
  if (OpenRegularFile(path, &fd, &st) != OpenRegular::Ok) return false;
  const FdCloser closer{fd};
  *size = static_cast<std::uint64_t>(st.st_size);
  // The smaller value is taken in 64 bits before narrowing, so a huge file's size is not cut
  // first.
  head->resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, most)));
  std::size_t have = 0;
  while (have < head->size()) {
    const ssize_t n = ::read(fd, head->data() + have, head->size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  // A read error or early end leaves a shorter head, still reported as success.
  head->resize(have);
  return true;
}

}  // namespace plorix
