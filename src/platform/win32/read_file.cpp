#include "platform/read_file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/wide_text.h"

namespace plorix {
namespace {

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() { ::CloseHandle(handle); }
};

}  // namespace

ReadOutcome ReadRegularFile(const std::string& path, std::size_t most, const GrowFn& grow, std::size_t* size) {
  *size = 0;
  // Others may read and write the file meanwhile, as on POSIX.
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                      : ReadOutcome::CannotOpen;
  }
  const HandleCloser closer{h};

  LARGE_INTEGER length{};
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileSizeEx(h, &length);
  // Pipes and devices are no files to read (a pipe would hold the program up).
  if (!disk) return ReadOutcome::CannotOpen;
  return ReadAll(static_cast<std::uint64_t>(length.QuadPart), most, [h](std::uint8_t* at, std::size_t room) -> std::ptrdiff_t {
    DWORD got = 0;
    if (!::ReadFile(h, at, room > 0x10000000 ? 0x10000000 : static_cast<DWORD>(room), &got, nullptr))
      return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // a broken pipe is the end of one
    return static_cast<std::ptrdiff_t>(got);
  }, grow, size);
}

}  // namespace plorix
