/*
 * Opens a disk file through OpenRegularFile and lets ReadAll pull its bytes through a callback,
 * piece by piece.
 */
#include "os/read_file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "os/win32/open_regular.h"

namespace plorix {

ReadOutcome ReadRegularFile(const std::string& path, std::size_t most, const GrowFn& grow, std::size_t* size,
                            const ContentEndFn& end) {
  *size = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  std::uint64_t length = 0;
  switch (OpenRegularFile(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, &h, &length)) {
    case OpenRegular::Ok: break;
    case OpenRegular::Missing: return ReadOutcome::Missing;
    case OpenRegular::NotRegular:
    case OpenRegular::Failed: return ReadOutcome::CannotOpen;
  }
  // Made only after Ok, as the other results leave nothing open; it closes the file even when
  // ReadAll raises.
  const HandleCloser closer{h};
  return ReadAll(
      length, most,
      [h](std::uint8_t* at, std::size_t room) -> std::ptrdiff_t {
        DWORD got = 0;
        // ReadFile takes a DWORD length, so a larger room is cut to 0x10000000 bytes before the
        // cast could drop its high bits.
        if (!::ReadFile(h, at, room > 0x10000000 ? 0x10000000 : static_cast<DWORD>(room), &got, nullptr))
          return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // a broken pipe is the end of one
        return static_cast<std::ptrdiff_t>(got);
      },
      grow, size, end);
}

}  // namespace plorix
