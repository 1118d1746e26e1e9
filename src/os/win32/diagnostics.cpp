#include "os/diagnostics.h"

#include <windows.h>

#include <string>

#include "os/win32/wide_text.h"

namespace plorix {
namespace {

// The line as the person reads it. Texts are UTF-8 inside the program: on
// a console they are spelled in the console's output code page, elsewhere
// in the ANSI code page, as the console lines and the settings file are,
// with "?" for each character the code page lacks.
std::string ForConsole(const std::string& line, HANDLE err) {
  DWORD mode = 0;
  if (!::GetConsoleMode(err, &mode)) return Utf8ToAnsi(line);
  return WideToCodePage(Utf8ToWide(line), ::GetConsoleOutputCP());
}

}  // namespace

void WriteDiagnosticLine(const std::string& line) noexcept {
  try {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    const std::string bytes = ForConsole(line, err) + "\r\n";
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
      const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!::WriteFile(err, data, chunk, &written, nullptr) || written == 0) return;
      data += written;
      size -= written;
    }
  } catch (...) {
    // No memory for the line: it is only for people, the run goes on.
  }
}

bool DiagnosticsOnTerminal() noexcept {
  DWORD mode = 0;
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  return err != nullptr && err != INVALID_HANDLE_VALUE && ::GetConsoleMode(err, &mode) != 0;
}

}  // namespace plorix
