#include "os/file_identity.h"

#include <windows.h>

#include "os/win32/open_regular.h"
#include "os/win32/wide_text.h"

namespace plorix {

// The volume's serial number and the file's index, as the handle reports
// them; a folder is opened too (backup semantics), with no access asked, so
// that no share mode of another program stands in the way.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const HandleCloser closer(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace plorix
