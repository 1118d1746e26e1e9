/*
 * Opens a path for reading and sorts the outcome into four results, closing the handle again when
 * what it opened is no disk file or has no readable size.
 */
#include "os/win32/open_regular.h"

#include "os/win32/wide_text.h"

namespace plorix {

OpenRegular OpenRegularFile(const std::string& path, DWORD flags, HANDLE* h, std::uint64_t* size) {
  *size = 0;
  // Others may read and write the file meanwhile, as on POSIX.
  *h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
  if (*h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? OpenRegular::Missing : OpenRegular::Failed;
  }
  LARGE_INTEGER length{};
  // GetFileType needs an open handle, so this check can only follow the open and must close what
  // it refuses.
  if (::GetFileType(*h) != FILE_TYPE_DISK || !::GetFileSizeEx(*h, &length)) {
    ::CloseHandle(*h);
    *h = INVALID_HANDLE_VALUE;
    return OpenRegular::NotRegular;
  }
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return OpenRegular::Ok;
}

HandleCloser::~HandleCloser() {
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
}

}  // namespace plorix
