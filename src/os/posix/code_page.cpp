/*
 * Hands settings text back unchanged, with no code page conversion.
 */
#include "os/code_page.h"

namespace plorix {

std::string SettingsFileText(const std::string& text) { return text; }

}  // namespace plorix
