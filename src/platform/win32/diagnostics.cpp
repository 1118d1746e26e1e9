#include "platform/diagnostics.h"

#include <windows.h>

#include <string>

namespace plorix {
namespace {

// The line in the console's output code page. Texts are bytes of the ANSI
// code page (names come through the "A" services); where standard error is
// no console, or the console reads that code page already, they go as they
// are.
std::string ForConsole(const std::string& line, HANDLE err) {
  DWORD mode = 0;
  const UINT target = ::GetConsoleMode(err, &mode) ? ::GetConsoleOutputCP() : 0;
  if (target == 0 || target == ::GetACP() || line.empty()) return line;
  const int wide = ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
  if (wide <= 0) return line;
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), text.data(), wide);
  const int narrow = ::WideCharToMultiByte(target, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return line;
  std::string out(static_cast<std::size_t>(narrow), '\0');
  ::WideCharToMultiByte(target, 0, text.data(), wide, out.data(), narrow, nullptr, nullptr);
  return out;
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
