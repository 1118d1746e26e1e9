/*
 * Turns UTF-8 settings text into the ANSI code page's bytes.
 */
#include "os/code_page.h"

#include "os/win32/wide_text.h"

namespace plorix {

std::string SettingsFileText(const std::string& text) { return Utf8ToAnsi(text); }

}  // namespace plorix
