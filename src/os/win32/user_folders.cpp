#include "os/user_folders.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "os/path.h"
#include "os/win32/wide_text.h"

namespace plorix {

std::string UserConfigFolder() {
  // The wide value: a user's name the ANSI code page cannot spell is part
  // of the folder.
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) {
      std::string folder = WideToUtf8(std::wstring_view(buf.data(), n));
      if (!IsPathDelimiter(folder.back())) folder += '\\';
      return folder;
    }
    buf.resize(n);  // too small: n is the size needed
  }
}

bool MakeFolders(const std::string& folder, FolderAccess) noexcept {
  try {
    // Past the drive ("C:\") or the server and share ("\\server\share\").
    std::size_t start = 0;
    if (folder.size() >= 2 && folder[1] == ':') start = 2;
    if (folder.rfind("\\\\", 0) == 0) {
      int delimiters = 0;
      for (start = 2; start < folder.size() && delimiters < 2; ++start)
        if (IsPathDelimiter(folder[start])) ++delimiters;
    }
    for (std::size_t at = start + 1; at <= folder.size(); ++at) {
      if (at != folder.size() && !IsPathDelimiter(folder[at])) continue;
      const std::wstring part = Utf8ToWide(std::string_view(folder).substr(0, at));
      if (!::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } catch (...) {
    return false;
  }
}

// The folder under %APPDATA% is the user's own by the system's default
// rights: made when missing, it is used.
UserFolderCheck PrepareUserFolder(const std::string& folder, const std::string&) noexcept {
  return {MakeFolders(folder) ? UserFolderVerdict::Usable : UserFolderVerdict::CannotMake, {}};
}

}  // namespace plorix
