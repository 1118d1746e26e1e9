#include "os/console.h"

#include <windows.h>

#include "os/win32/wide_text.h"
#include "runtime/exceptions.h"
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

// Texts are UTF-8; the line is spelled in the ANSI code page, as the "A"
// services would have given its names ("?" for what the code page lacks),
// and goes out in code page 866, the program's contract with the console.
void WriteConsoleLine(const std::string& line) {
  std::string bytes = WinToDos(Utf8ToAnsi(line));
  bytes += "\r\n";
  if (const DWORD err = WriteAll(bytes.data(), bytes.size())) {
    throw EInOutError("I/O error " + std::to_string(err));
  }
}

// The error report in the ANSI code page, as the program always wrote it.
void WriteConsoleRaw(const std::string& bytes) noexcept {
  try {
    const std::string ansi = Utf8ToAnsi(bytes);
    WriteAll(ansi.data(), ansi.size());
  } catch (...) {
    WriteAll(bytes.data(), bytes.size());  // no memory for the conversion
  }
}

}  // namespace plorix
