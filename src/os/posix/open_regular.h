// The one way this program opens a file it reads (a source, its header, the
// settings file): without waiting, and only when it is a regular file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace plorix {

enum class OpenRegular { Ok, Missing, NotRegular, Failed };

// Opens `path` for reading. The open itself never blocks: a FIFO put in a
// file's place would otherwise hold the program until some writer came.
// Anything that is not a regular file once open (a FIFO, a device, a socket,
// a folder) is closed again and refused. On Ok, `*fd` is the open file
// (close-on-exec) and `*st` its status; otherwise `*fd` is -1.
OpenRegular OpenRegularFile(const std::string& path, int* fd, struct stat* st);

// Closes the file when it goes.
struct FdCloser {
  explicit FdCloser(int f) noexcept : fd(f) {}
  ~FdCloser();
  int fd;
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
};

}  // namespace plorix
