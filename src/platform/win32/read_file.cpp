#include "platform/read_file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace plorix {
namespace {

constexpr std::size_t kMinimumBlock = 4096;

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() { ::CloseHandle(handle); }
};

}  // namespace

ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, ReadFrom from) {
  content = FileContent{};
  // Others may read and write the file meanwhile, as on POSIX.
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                      : ReadOutcome::CannotOpen;
  }
  const HandleCloser closer{h};

  LARGE_INTEGER size{};
  const bool disk = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileSizeEx(h, &size);
  if (from == ReadFrom::RegularFileOnly && !disk) return ReadOutcome::CannotOpen;
  const std::size_t expected = disk ? static_cast<std::size_t>(size.QuadPart) : 0;
  std::size_t capacity = std::max<std::size_t>(expected + 1, kMinimumBlock);
  ZeroedBuffer data = AllocateUninitialized(capacity);
  std::size_t have = 0;
  for (;;) {
    if (have == capacity) {
      ZeroedBuffer larger = AllocateUninitialized(CheckedImageBytes(capacity, 2));
      std::memcpy(larger.get(), data.get(), have);
      data = std::move(larger);
      capacity *= 2;
    }
    const std::size_t room = capacity - have;
    DWORD got = 0;
    if (!::ReadFile(h, data.get() + have, room > 0x10000000 ? 0x10000000 : static_cast<DWORD>(room),
                    &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // the end of a pipe
      return ReadOutcome::ReadFailed;
    }
    if (got == 0) break;
    have += got;
  }
  content.bytes = std::move(data);
  content.size = have;
  return ReadOutcome::Ok;
}

}  // namespace plorix
