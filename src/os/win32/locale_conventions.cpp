#include "os/win32/locale_conventions.h"

namespace plorix {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The Windows pattern in the shared form, or nullopt.
std::optional<std::string> TranslateShortDate(const std::string& pattern) {
  std::string out;
  int fields = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'') {
      const std::size_t close = pattern.find('\'', i + 1);
      const std::size_t end = close == std::string::npos ? pattern.size() : close;
      const std::string literal = pattern.substr(i + 1, end - i - 1);
      if (literal.find('"') != std::string::npos) return std::nullopt;
      if (!literal.empty()) out += '"' + literal + '"';
      i = end == pattern.size() ? end : end + 1;
      continue;
    }
    if (IsDatePatternLetter(c)) {
      std::size_t run = 0;
      while (i + run < pattern.size() && pattern[i + run] == c) ++run;
      const char lower = static_cast<char>(c | 0x20);
      // Names of days ("ddd") and months ("MMM") are not numbers; "yyy"
      // means the full year, as "yyyy" does.
      if ((lower == 'd' || lower == 'm') && run > 2) return std::nullopt;
      out.append(lower == 'y' ? (run >= 3 ? 4 : 2) : run, lower);
      ++fields;
      i += run;
      continue;
    }
    if (IsAsciiLetter(c) || c == '"') return std::nullopt;  // eras ("g") and the like
    out += c;
    ++i;
  }
  if (fields == 0) return std::nullopt;
  return out;
}

}  // namespace

DateTimeConventions ConventionsFromLocaleInfo(const LocaleInfoValues& values) {
  const std::optional<std::string> pattern = TranslateShortDate(values.shortDate);
  if (!pattern) return FallbackConventions();
  DateTimeConventions result;
  result.shortDate = *pattern;
  // The pattern holds its separators as literal text, so "/" in it is a
  // literal too only when the separator is "/".
  result.dateSeparator = values.dateSeparator;
  result.timeSeparator = values.timeSeparator;
  result.hourLeadingZero = values.hourLeadingZero;
  result.twelveHour = !values.twentyFourHour;
  result.markerBeforeTime = values.markerBeforeTime;
  result.amText = values.am;
  result.pmText = values.pm;
  return result;
}

}  // namespace plorix
