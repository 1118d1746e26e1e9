/*
 * Reads and sets a file's last-write time as whole seconds plus nanoseconds. Neither direction
 * shifts the epoch, so the seconds count from FILETIME's own start in 1601.
 */
#include "os/file_time.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace plorix {
namespace {

// FILETIME counts 100-nanosecond steps.
constexpr std::int64_t kStepsPerSecond = 10000000;

}  // namespace

std::optional<FileModificationTime> ReadModificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  const std::int64_t steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime);
  // For example, 25000001 steps give 2 seconds and 5000001 * 100 = 500000100 nanoseconds.
  return FileModificationTime{steps / kStepsPerSecond, (steps % kStepsPerSecond) * 100};
}

bool WriteModificationTime(const std::string& path, const FileModificationTime& time) {
  // The reverse of the reading: 2 seconds and 500000100 nanoseconds give 25000001 steps again.
  // Nanoseconds below a full 100 are dropped.
  const std::uint64_t steps = static_cast<std::uint64_t>(time.seconds * kStepsPerSecond + time.nanoseconds / 100);
  FILETIME written{};
  written.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
  written.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  // SetFileTime needs only the right to write attributes, and full sharing lets the file be open
  // elsewhere for reading or writing.
  const HANDLE h = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Null leaves the creation and last-access times as they are.
  const bool done = ::SetFileTime(h, nullptr, nullptr, &written) != 0;
  ::CloseHandle(h);
  return done;
}

}  // namespace plorix
