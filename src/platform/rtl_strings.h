// String functions of the kind the class library of the Windows program plorix
// follows gave (Trim, StripCharsCopy, upper-casing).
#pragma once

#include <string>

namespace plorix {

// Removes every byte from 0x00 to 0x20 at both ends (wider than TrimSpaces).
std::string Trim(const std::string& text);

// a..z become A..Z; every other byte stays (names arrive in UTF-8).
std::string UpperCaseAscii(const std::string& text);

}  // namespace plorix
