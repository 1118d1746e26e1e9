/*
 * Reads up to a given number of bytes from the start of a regular file and reports the file's full
 * size.
 */
#include "os/file_head.h"

#include <windows.h>

#include <algorithm>

#include "os/win32/open_regular.h"

namespace plorix {

bool ReadFileHead(const std::string& path, std::size_t most, std::vector<std::uint8_t>* head, std::uint64_t* size) {
  head->clear();
  *size = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (OpenRegularFile(path, FILE_ATTRIBUTE_NORMAL, &h, size) != OpenRegular::Ok) return false;
  const HandleCloser closer{h};
  // The smaller value is taken in 64 bits, so narrowing cannot cut a huge size short.
  head->resize(static_cast<std::size_t>(std::min<std::uint64_t>(*size, most)));
  std::size_t have = 0;
  while (have < head->size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(head->size() - have, 1u << 20));
    if (!::ReadFile(h, head->data() + have, want, &n, nullptr) || n == 0) break;
    have += n;
  }
  // A failed or early-ending read still returns true, with a shorter head.
  head->resize(have);
  return true;
}

}  // namespace plorix
