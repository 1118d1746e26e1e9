/*
 * Reads a whole file or standard input into memory, and appends bytes to a file that other
 * processes may be appending to. Append needs a successful Open first; it locks the file and hands
 * over the bytes in a single write. Failures return false with the reason in `why`.
 */
#include "os/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plorix {
namespace {

std::string SystemWords(int error) { return std::strerror(error); }

// The whole file locked for writing, for as long as this lives; where the
// file system keeps no locks, the append goes on without one.
class WholeFileLock {
 public:
  explicit WholeFileLock(int fd) noexcept : fd_(fd) {
    // Start and length stay zero, which covers the file to its end however far it grows. Such a
    // lock holds off other processes, not other threads of this one.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A signal only restarts the wait; another error leaves `locked_` false, so the destructor
    // unlocks nothing.
    while ((locked_ = ::fcntl(fd_, F_SETLKW, &lock) == 0) == false && errno == EINTR) {
    }
  }
  ~WholeFileLock() {
    if (!locked_) return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_SETLK, &lock);
  }
  WholeFileLock(const WholeFileLock&) = delete;
  WholeFileLock& operator=(const WholeFileLock&) = delete;

 private:
  int fd_;
  bool locked_ = false;
};

}  // namespace

bool NamesAreWtf8() noexcept { return false; }

bool ReadWholeStream(const std::string& path, std::string& text, std::string& why) {
  // An empty path means standard input, which is not closed afterwards.
  int fd = STDIN_FILENO;
  if (!path.empty()) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      why = SystemWords(errno);
      return false;
    }
  }
  // A failed open leaves `text` as it was; a failed read leaves the bytes read so far.
  text.clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      why = SystemWords(errno);  // a folder gives EISDIR here
      ok = false;
      break;
    }
  }
  if (!path.empty()) ::close(fd);
  return ok;
}

AppendFile::~AppendFile() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

bool AppendFile::Open(const std::string& path, std::string& why) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = SystemWords(errno);
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::Append(std::string_view bytes, std::string& why) {
  const int fd = static_cast<int>(handle_);
  const WholeFileLock lock(fd);
  ssize_t n = -1;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    why = SystemWords(errno);
    return false;
  }
  // A short write is reported, not resumed: the part already written stays in the file.
  if (static_cast<std::size_t>(n) != bytes.size()) {
    why = "only " + std::to_string(n) + " of " + std::to_string(bytes.size()) + " bytes were written";
    return false;
  }
  return true;
}

}  // namespace plorix
