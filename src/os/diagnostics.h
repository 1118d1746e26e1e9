// Standard error: plain-words lines for the person at the console (which
// file failed and why, warnings, the batch's summary). Standard output keeps
// its contract untouched; nothing written here can change a run.
#pragma once

#include <string>
#include <string_view>

namespace plorix {

// "plorix: <text>", the form of every line for people: the one place that
// spells it, so that the lines of a run read alike beside other programs'.
std::string DiagnosticLine(std::string_view text);

// Writes one line and its line end (LF; CR LF on Windows). The lines come
// with the control characters of their file names spelled out
// (EscapeControls); every other byte of a name stands as the system gave it.
// On a Windows console the text is brought to the console's code page. A
// failed write is ignored.
void WriteDiagnosticLine(const std::string& line) noexcept;

// True when standard error is a terminal (a console on Windows).
bool DiagnosticsOnTerminal() noexcept;

}  // namespace plorix
