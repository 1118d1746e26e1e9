// String functions of the kind the class library of the Windows program plorix
// follows gave: upper-casing (its trims live with the others in
// text/text_helpers.h).
#pragma once

#include <string>

namespace plorix {

// a..z become A..Z; every other byte stays (names arrive in UTF-8).
std::string UpperCaseAscii(const std::string& text);

}  // namespace plorix
