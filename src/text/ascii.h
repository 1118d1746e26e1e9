// Letter case of the 26 Latin letters only. Names and keys arrive in UTF-8 or
// code page 1251; no other byte has a case that the program folds.
#pragma once

#include <string_view>

namespace plorix {

constexpr char UpperAscii(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal bytes, or the same Latin letter in either case.
constexpr bool SameLetterAscii(char a, char b) noexcept { return LowerAscii(a) == LowerAscii(b); }

constexpr bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameLetterAscii(a[i], b[i])) return false;
  return true;
}

}  // namespace plorix
