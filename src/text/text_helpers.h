// Trimming and stripping of byte texts, the tolerant integer parse, and the
// code page 1251 -> 866 conversion of console text.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace plorix {

using CharSet = std::bitset<256>;

// Space, double quote and single quote: what surrounds a mask on the command line.
CharSet MaskQuoteChars();

void TrimSpacesRight(std::string& text);
void TrimSpacesLeft(std::string& text);
void TrimSpaces(std::string& text);
void StripCharsRight(const CharSet& set, std::string& text);
void StripCharsLeft(const CharSet& set, std::string& text);
void StripChars(const CharSet& set, std::string& text);
std::string StripCharsCopy(const CharSet& set, const std::string& text);

// True when the whole text spells one integer: decimal with an optional sign,
// or hexadecimal after "$", "x", "X", "0x" or "0X" (32 bits, taken as signed).
// No blank is allowed anywhere.
bool ParseIntExact(std::string_view text, std::int32_t& value);
// ParseIntExact after blanks at both ends are trimmed; `def` when it fails.
std::int32_t ParseIntDef(const std::string& text, std::int32_t def);

void WinToDosChar(char& c);
void WinToDosInPlace(std::string& text);
std::string WinToDos(const std::string& text);

}  // namespace plorix
