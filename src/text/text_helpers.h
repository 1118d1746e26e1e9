// Trimming and stripping of byte texts, the integer parses, and the code page
// 1251 -> 866 conversion of console text. The trims and the parses differ on
// purpose, each where the program it follows differed: each name says which
// bytes it strips or what it accepts, and they stand here side by side.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace plorix {

using CharSet = std::bitset<256>;

// Space, double quote and single quote: what surrounds a mask on the command line.
CharSet MaskQuoteChars();

// Trims. Spaces (0x20) only: the settings file services' rule.
void TrimSpaces(std::string& text);
// Spaces and tabs: the profile file's rule for names and unquoted values.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
std::string_view TrimSpacesAndTabs(std::string_view text);
// Every byte from 0x00 to 0x20 (controls and the space): the command line's
// rule. `Trim` is the class library's name for it.
std::string TrimControlsAndSpaces(const std::string& text);
inline std::string Trim(const std::string& text) { return TrimControlsAndSpaces(text); }
// Any set of bytes.
void StripCharsRight(const CharSet& set, std::string& text);
void StripCharsLeft(const CharSet& set, std::string& text);
void StripChars(const CharSet& set, std::string& text);
std::string StripCharsCopy(const CharSet& set, const std::string& text);

// Integers. True when the whole text spells one integer: decimal with an
// optional sign, or hexadecimal after "$", "x", "X", "0x" or "0X" (32 bits,
// taken as signed). No blank is allowed anywhere.
bool ParseIntExact(std::string_view text, std::int32_t& value);
// ParseIntExact after spaces at both ends are trimmed; `def` when it fails.
std::int32_t ParseIntDef(const std::string& text, std::int32_t def);
// ParseIntExact after leading spaces only: the profile file's rule, where a
// quoted "80 " is no number. `def` when it fails.
std::int32_t ParseIntAfterLeadingSpaces(std::string_view text, std::int32_t def);
// True when the text is one or more decimal digits and nothing else (no
// sign, no blank, no prefix); `*value` stops growing at `most`, so that any
// run of digits is read.
bool ParseDecimalDigits(std::string_view text, std::uint64_t most, std::uint64_t* value);

void WinToDosChar(char& c);
void WinToDosInPlace(std::string& text);
std::string WinToDos(const std::string& text);

}  // namespace plorix
