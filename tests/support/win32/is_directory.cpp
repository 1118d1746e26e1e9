// A reference kept for the tests (see support/is_directory.h).
#include "support/is_directory.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace plorix {

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace plorix
