#include "os/arguments.h"

#include <windows.h>

#include <shellapi.h>  // needs the types of windows.h first

#include "os/win32/wide_text.h"

namespace plorix {

// The C run-time's argv holds the command line in the ANSI code page, with
// "?" for every character it lacks; the wide command line holds it whole.
std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

// Windows names hold no double quote, so nothing inside needs escaping.
std::string QuotedArgument(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace plorix
