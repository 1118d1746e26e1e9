#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace plorix {
namespace {

constexpr std::size_t kMinimumBlock = 4096;

struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

}  // namespace

ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, ReadFrom from) {
  content = FileContent{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::CannotOpen;
  const Closer closer{fd};
  // A folder opens on POSIX but is no file to read.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return ReadOutcome::CannotOpen;
  if (from == ReadFrom::RegularFileOnly && !S_ISREG(st.st_mode)) return ReadOutcome::CannotOpen;

  // One byte more than the file holds, so that the read telling the end of
  // the file needs no larger block.
  const std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t capacity = std::max<std::size_t>(expected + 1, kMinimumBlock);
  ZeroedBuffer data = AllocateUninitialized(capacity);
  std::size_t have = 0;
  for (;;) {
    if (have == capacity) {
      // The file grew since fstat (or is no regular file): keep reading.
      ZeroedBuffer larger = AllocateUninitialized(CheckedImageBytes(capacity, 2));
      std::memcpy(larger.get(), data.get(), have);
      data = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, data.get() + have, capacity - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadOutcome::ReadFailed;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  content.bytes = std::move(data);
  content.size = have;
  return ReadOutcome::Ok;
}

}  // namespace plorix
