#include "platform/dir_search.h"

#include <algorithm>
#include <cstddef>

namespace plorix {
namespace {

unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool SameLetter(char a, char b) {
  return FoldAscii(static_cast<unsigned char>(a)) == FoldAscii(static_cast<unsigned char>(b));
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not well formed).
std::size_t Utf8Length(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  return length;
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = Utf8Length(s, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

bool HasWildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool FoldedLess(const DirEntry& a, const DirEntry& b) {
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldAscii(static_cast<unsigned char>(a.name[i]));
    const unsigned char y = FoldAscii(static_cast<unsigned char>(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  const bool utf8 = ValidUtf8(name);
  // A pattern may hold part of a character, which leaves the name position
  // inside one: a byte is the unit there, so every step moves forward.
  const auto unit = [&](std::size_t pos) { return utf8 ? std::max<std::size_t>(Utf8Length(name, pos), 1) : 1; };

  // Greedy match with one resumption point: the last "*" seen and the name
  // position it has swallowed up to. Enough for "*" and "?" alone.
  std::size_t n = 0, p = 0;
  std::size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += unit(n);
      ++p;
    } else if (p < pattern.size() && SameLetter(pattern[p], name[n])) {
      ++n;
      ++p;
    } else if (starPattern != std::string_view::npos) {
      starName += unit(starName);
      n = starName;
      p = starPattern + 1;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<DirEntry> OrderedSearchResult(std::vector<DirEntry> entries, std::string_view pattern) {
  std::sort(entries.begin(), entries.end(), FoldedLess);
  if (!HasWildcards(pattern) && entries.size() > 1) {
    auto exact = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& d) { return d.name == pattern; });
    DirEntry only = std::move(exact != entries.end() ? *exact : entries.front());
    entries.clear();
    entries.push_back(std::move(only));
  }
  return entries;
}

}  // namespace plorix
