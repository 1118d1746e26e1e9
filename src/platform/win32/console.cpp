#include "platform/console.h"

#include <windows.h>

#include "platform/exceptions.h"
#include "text/text_helpers.h"

namespace plorix {
namespace {

// Writes everything to standard output as raw bytes; the Windows error code
// of a failure, 0 on success. WriteFile passes bytes unchanged, so the bare
// LF of the error report and every CR LF arrive as written.
DWORD WriteAll(const char* data, std::size_t size) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(out, data, chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    data += written;
    size -= written;
  }
  return 0;
}

}  // namespace

// Texts are bytes of the ANSI code page already (arguments and directory
// entries come through the "A" services); the line goes out in code page
// 866, which is the program's contract with the console here.
void WriteConsoleLine(const std::string& line) {
  std::string bytes = WinToDos(line);
  bytes += "\r\n";
  if (const DWORD err = WriteAll(bytes.data(), bytes.size())) {
    throw EInOutError("I/O error " + std::to_string(err));
  }
}

void WriteConsoleRaw(const std::string& bytes) noexcept { WriteAll(bytes.data(), bytes.size()); }

}  // namespace plorix
