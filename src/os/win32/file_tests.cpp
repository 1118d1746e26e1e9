#include "os/file_tests.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace plorix {
namespace {

// The attributes of the entry, or INVALID_FILE_ATTRIBUTES when there is none.
DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(Utf8ToWide(path).c_str()); }

}  // namespace

bool NameTaken(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::uint64_t> FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // Device names (NUL, CON, COM1...) answer too; only a disk file is regular.
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // in use elsewhere: still a file
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
  ::CloseHandle(h);
  return disk;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsOwnFolder(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

ProbeOutcome ProbeNewFile(const std::string& path) noexcept {
  // Exclusive creation: the probe never truncates or deletes a file it did not make.
  const std::wstring name = Utf8ToWide(path);
  const HANDLE h =
      ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ProbeOutcome::Refused;
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? ProbeOutcome::Refused
               : ProbeOutcome::NameTaken;
  }
  ::CloseHandle(h);
  ::DeleteFileW(name.c_str());
  return ProbeOutcome::Created;
}

// Windows's symbolic links need rights ordinary users lack; a link in the
// settings file's place is replaced by the file, as Windows's own services do.
std::string WriteTargetOf(const std::string& path) { return path; }

}  // namespace plorix
