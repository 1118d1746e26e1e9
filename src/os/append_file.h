// Files read or written whole by the stream, for a run's lists and reports:
// a list of files read from a file, a pipe or standard input, and a report
// that several runs, on several machines, append to at once.
#pragma once

#include <string>
#include <string_view>

namespace plorix {

// The system's names are UTF-16 held as WTF-8 (Windows), not bytes (POSIX).
bool NamesAreWtf8() noexcept;

// Reads everything `path` gives until its end: a regular file, a pipe (a
// shell's process substitution), a device; standard input when `path` is
// empty. False, with the system's words in `why`, when it cannot be opened
// or a read fails.
bool ReadWholeStream(const std::string& path, std::string& text, std::string& why);

// A file opened for appending (made when missing), whose every Append is one
// write at its end: lines written by several processes at once, on this
// machine or on others sharing the file system, never interleave. On POSIX
// the file is opened with O_APPEND and each write holds an advisory lock on
// the whole file, which a shared file system (NFS) needs to tell its other
// clients where the end is; on Windows it is opened with append access only.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // False, with the system's words in `why`, when it cannot be opened.
  bool Open(const std::string& path, std::string& why);
  bool IsOpen() const noexcept { return handle_ != kNone; }
  // Writes `bytes` at the file's end in one write; false, with the system's
  // words in `why`, when they could not all be written.
  bool Append(std::string_view bytes, std::string& why);

 private:
  static constexpr long long kNone = -1;
  long long handle_ = kNone;  // a file descriptor, or a Windows HANDLE's value
};

}  // namespace plorix
