// Console output. Every line of the program passes through WinToDos and ends
// with CR LF; the error report is written as it stands.
#pragma once

#include <string>

namespace plorix {

// Writes one console line: valid UTF-8 is brought to code page 1251 (missing
// characters become "?"), then WinToDos, then the code page 866 bytes go out
// as UTF-8 when the locale's character set is UTF-8, as they are otherwise;
// CR LF follows. A failed write raises EInOutError.
void WriteConsoleLine(const std::string& line);

// Writes bytes to standard output unchanged (the error report). Never raises.
void WriteConsoleRaw(const std::string& bytes) noexcept;

}  // namespace plorix
