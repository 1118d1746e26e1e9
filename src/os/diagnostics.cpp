/*
 * Puts the program's prefix before a message, adding no line end.
 */
#include "os/diagnostics.h"

namespace plorix {

std::string DiagnosticLine(std::string_view text) {
  std::string line = "plorix: ";
  line += text;
  return line;
}

}  // namespace plorix
