/*
 * Trims byte texts, parses integers strictly and recodes Cyrillic console text. The trims that
 * take a set of bytes share one pair of strippers, one for each end. The 32-bit parses all end in
 * ParseIntExact and differ only in the blanks they remove before it; a parse that fails leaves the
 * caller's value untouched or returns the given default.
 */
#include "text/text_helpers.h"

#include <cstddef>

namespace plorix {

CharSet MaskQuoteChars() {
  CharSet set;
  set.set(0x20);
  set.set(0x22);
  set.set(0x27);
  return set;
}

namespace {

CharSet SpaceOnly() {
  CharSet set;
  set.set(0x20);
  return set;
}

// The cast keeps the index within 0 to 255: where char is signed, a byte above 0x7F would be
// negative and convert to a huge index.
bool Member(const CharSet& set, char c) { return set.test(static_cast<unsigned char>(c)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void StripCharsRight(const CharSet& set, std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && Member(set, text[end - 1])) --end;
  text.erase(end);
}

void StripCharsLeft(const CharSet& set, std::string& text) {
  std::size_t begin = 0;
  while (begin < text.size() && Member(set, text[begin])) ++begin;
  text.erase(0, begin);
}

void StripChars(const CharSet& set, std::string& text) {
  StripCharsRight(set, text);
  StripCharsLeft(set, text);
}

std::string StripCharsCopy(const CharSet& set, const std::string& text) {
  std::string copy = text;
  StripChars(set, copy);
  return copy;
}

void TrimSpaces(std::string& text) { StripChars(SpaceOnly(), text); }

std::string_view TrimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

std::string TrimControlsAndSpaces(const std::string& text) {
  // Compared as unsigned, or letters above 0x7F would count as negative where char is signed and
  // be trimmed as controls.
  const auto controlOrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && controlOrSpace(text[begin])) ++begin;
  while (end > begin && controlOrSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool ParseIntExact(std::string_view s, std::int32_t& value) {
  const std::size_t n = s.size();
  if (n == 0) return false;

  std::size_t i = 0;
  std::size_t prefix = 0;
  // The prefix is looked for before the sign, so hexadecimal takes no sign: "-$10" fails at the
  // "$" in the decimal loop.
  if (s[0] == '$' || s[0] == 'x' || s[0] == 'X') {
    prefix = 1;
  } else if (n >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    prefix = 2;
  }
  if (prefix != 0) {
    i = prefix;
    if (i == n) return false;
    std::uint64_t hex = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(s[i]);
      if (d < 0) return false;
      hex = hex * 16 + static_cast<unsigned>(d);
      // Tested after each digit, so leading zeros cost nothing and the 64-bit sum cannot overflow.
      if (hex > 0xFFFFFFFFull) return false;
    }
    // The 32 bits are reinterpreted, not range-checked as signed: "$FFFFFFFF" gives -1.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(hex));
    return true;
  }

  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == n) return false;
  // The magnitude is gathered without its sign, and the negative side reaches one further, so
  // "-2147483648" is accepted while "2147483648" is not.
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t decimal = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    decimal = decimal * 10 + (s[i] - '0');
    if (decimal > limit) return false;
  }
  value = static_cast<std::int32_t>(negative ? -decimal : decimal);
  return true;
}

std::int32_t ParseIntDef(const std::string& text, std::int32_t def) {
  std::string s = text;
  TrimSpaces(s);
  std::int32_t value = 0;
  return ParseIntExact(s, value) ? value : def;
}

std::int32_t ParseIntAfterLeadingSpaces(std::string_view text, std::int32_t def) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::int32_t value = 0;
  return ParseIntExact(text, value) ? value : def;
}

bool ParseDecimalDigits(std::string_view text, std::uint64_t most, std::uint64_t* value) {
  if (text.empty()) return false;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Both steps compare before they compute, so nothing overflows even when `most` is the largest
    // 64-bit value. With `most` 255, "256" goes 2, 25, 250, and then 6 exceeds the 5 left, giving
    // 255. Later characters are still checked, so "999x" fails.
    n = n > most / 10 ? most : n * 10;
    n = digit > most - n ? most : n + digit;
  }
  *value = n;
  return true;
}

// The capitals and the first sixteen small letters move down by 0x40 (C0 to 80, EF to AF), the
// last sixteen by 0x10 (F0 to E0). Convert a text only once: a second pass would take that E0 to
// A0.
void WinToDosChar(char& c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (b >= 0xC0 && b <= 0xEF) {
    c = static_cast<char>(b - 0x40);
  } else if (b >= 0xF0) {
    c = static_cast<char>(b - 0x10);
  }
}

void WinToDosInPlace(std::string& text) {
  for (char& c : text) WinToDosChar(c);
}

std::string WinToDos(const std::string& text) {
  std::string copy = text;
  WinToDosInPlace(copy);
  return copy;
}

}  // namespace plorix
