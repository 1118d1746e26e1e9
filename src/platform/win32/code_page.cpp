/*
 * Hands settings text to Utf8ToAnsi and returns what it gives.
 */
#include "platform/code_page.h"

#include "platform/win32/wide_text.h"

namespace plorix {

std::string SettingsFileText(const std::string& text) { return Utf8ToAnsi(text); }

}  // namespace plorix
