#include "os/diagnostics.h"

#include <unistd.h>

#include <cerrno>

namespace plorix {

void WriteDiagnosticLine(const std::string& line) noexcept {
  try {
    const std::string bytes = line + "\n";
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
      const ssize_t n = ::write(STDERR_FILENO, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  } catch (...) {
    // No memory for the line: it is only for people, the run goes on.
  }
}

bool DiagnosticsOnTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace plorix
