#include "os/program_path.h"

#include <windows.h>

#include <vector>

#include "os/win32/wide_text.h"

namespace plorix {

// The module's own file name; argv[0] is not needed on Windows.
std::string ProgramFile(const char* argv0) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return argv0 != nullptr ? argv0 : "";
    if (n < buf.size()) return WideToUtf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);  // truncated: try a larger buffer
  }
}

}  // namespace plorix
