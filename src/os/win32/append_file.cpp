/*
 * Reads a whole file or standard input into a string, and appends bytes to a file that stays open
 * between calls. Failures return false with a text in `why`, made from GetLastError right after
 * the failed call, before another call can replace the code. Append needs a successful Open first,
 * and the destructor closes the handle.
 */
#include "os/append_file.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace plorix {
namespace {

// Frequent errors get the wording familiar from POSIX systems; any other gives its number, as in
// "system error 32".
std::string SystemWords(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "No such file or directory";
  if (error == ERROR_ACCESS_DENIED) return "Permission denied";
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return "No space left on device";
  return "system error " + std::to_string(error);
}

// Undoes the cast made in Open; INT_PTR is as wide as a pointer, so the handle's value survives.
HANDLE AsHandle(long long value) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)); }

}  // namespace

bool NamesAreWtf8() noexcept { return true; }

// An empty path means standard input. When the open fails `text` is left untouched; when a read
// fails it keeps the bytes read so far.
bool ReadWholeStream(const std::string& path, std::string& text, std::string& why) {
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (!path.empty()) {
    h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      why = SystemWords(::GetLastError());
      return false;
    }
  } else if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    text.clear();  // no standard input: an empty list
    return true;
  }
  text.clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_BROKEN_PIPE) {  // a broken pipe is the end of one
        why = SystemWords(error);
        ok = false;
      }
      break;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  // The standard input handle belongs to the process, so it is left open.
  if (!path.empty()) ::CloseHandle(h);
  return ok;
}

AppendFile::~AppendFile() {
  if (handle_ != kNone) ::CloseHandle(AsHandle(handle_));
}

bool AppendFile::Open(const std::string& path, std::string& why) {
  // Append access alone: the system then writes each WriteFile at the end.
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = SystemWords(::GetLastError());
    return false;
  }
  handle_ = static_cast<long long>(reinterpret_cast<INT_PTR>(h));
  return true;
}

bool AppendFile::Append(std::string_view bytes, std::string& why) {
  DWORD written = 0;
  if (!::WriteFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    why = SystemWords(::GetLastError());
    return false;
  }
  // A short write counts as a failure, though the bytes already written stay in the file.
  if (written != bytes.size()) {
    why = "only " + std::to_string(written) + " of " + std::to_string(bytes.size()) + " bytes were written";
    return false;
  }
  return true;
}

}  // namespace plorix
