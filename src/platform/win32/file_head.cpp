/*
 * Opens a file, notes its full size and copies at most its first `most` bytes into the caller's
 * vector.
 */
#include "platform/file_head.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace plorix {

bool ReadFileHead(const std::string& path, std::size_t most, std::vector<std::uint8_t>* head,
                  std::uint64_t* size) {
  head->clear();
  *size = 0;
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length{};
  // A pipe or device is turned away before any read, which could wait for data; both outputs are
  // still empty then.
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &length)) {
    ::CloseHandle(h);
    return false;
  }
  *size = static_cast<std::uint64_t>(length.QuadPart);
  // With most at 4096, a 10000-byte file gives 4096 and a 100-byte file 100.
  head->resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, most)));
  std::size_t have = 0;
  while (have < head->size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(head->size() - have, 1u << 20));
    if (!::ReadFile(h, head->data() + have, want, &n, nullptr) || n == 0) break;
    have += n;
  }
  // A file that shrank meanwhile ends the loop early, so the unfilled tail is cut off.
  head->resize(have);
  ::CloseHandle(h);
  return true;
}

}  // namespace plorix
