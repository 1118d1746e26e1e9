// The one way this program opens a file it reads (a source, its header, the
// settings file): shared with other readers and writers, and only when it is
// a file on disk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace plorix {

enum class OpenRegular { Ok, Missing, NotRegular, Failed };

// Opens `path` for reading; `flags` are the file's attributes and hints.
// Pipes and devices are refused once open (a pipe would hold the program
// up). On Ok, `*h` is the open file and `*size` its length; otherwise `*h`
// is INVALID_HANDLE_VALUE.
OpenRegular OpenRegularFile(const std::string& path, DWORD flags, HANDLE* h, std::uint64_t* size);

// Closes the file when it goes.
struct HandleCloser {
  explicit HandleCloser(HANDLE h) noexcept : handle(h) {}
  ~HandleCloser();
  HANDLE handle;
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
};

}  // namespace plorix
