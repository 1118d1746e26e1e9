#include "runtime/dir_search.h"

#include <algorithm>
#include <cstddef>

#include "os/path.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace plorix {
namespace {

bool HasWildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool FoldedLess(const DirEntry& a, const DirEntry& b) {
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(LowerAscii(a.name[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;
  const bool utf8 = IsValidUtf8(name);
  // A pattern may hold part of a character, which leaves the name position
  // inside one: a byte is the unit there, so every step moves forward.
  const auto unit = [&](std::size_t pos) { return utf8 ? std::max<std::size_t>(Utf8SequenceLength(name, pos), 1) : 1; };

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
    } else if (p < pattern.size() && SameLetterAscii(pattern[p], name[n])) {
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

std::vector<DirEntry> SearchDirectory(const std::string& mask) {
  const std::string folder = ExtractFilePath(mask);
  const std::string pattern = ExtractFileName(mask);
  if (pattern.empty()) return {};
  std::vector<DirEntry> entries =
      ReadFolder(folder, [&pattern](std::string_view name) { return MatchesMask(name, pattern); });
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
