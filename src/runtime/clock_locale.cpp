/*
 * Renders a date and time as text by walking the short date pattern from left to right, then
 * adding the time unless it is exactly midnight. FormatDateTime works from its arguments alone;
 * NowText feeds it the current time and the user's conventions. With the fallback conventions, 5
 * March 2024 at 14:07:09 gives "3/5/24 2:07:09 pm".
 */
#include "runtime/clock_locale.h"

#include <cstdio>

namespace plorix {
namespace {

std::string TwoDigits(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", value);
  return buf;
}

}  // namespace

bool IsDatePatternLetter(char c) { return c == 'd' || c == 'D' || c == 'm' || c == 'M' || c == 'y' || c == 'Y'; }

DateTimeConventions FallbackConventions() { return DateTimeConventions{}; }

std::string FormatDateTime(const TimeParts& when, const DateTimeConventions& conventions) {
  std::string text;
  const std::string& pattern = conventions.shortDate;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '"') {
      // A quote left open runs to the end of the pattern; i then passes the size and the loop
      // ends.
      const std::size_t close = pattern.find('"', i + 1);
      const std::size_t end = close == std::string::npos ? pattern.size() : close;
      text += pattern.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == '/') {
      text += conventions.dateSeparator;
      ++i;
      continue;
    }
    if (!IsDatePatternLetter(c)) {
      text += c;
      ++i;
      continue;
    }
    // Setting bit 0x20 folds the case of a letter, so "Dd" counts as one run of two.
    const char lower = static_cast<char>(c | 0x20);
    std::size_t run = 0;
    while (i + run < pattern.size() && (pattern[i + run] | 0x20) == lower) ++run;
    i += run;
    if (lower == 'y') {
      if (run >= 3) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d", when.year);
        text += buf;
      } else {
        // Adding 100 keeps a negative remainder within 0..99: 2005 gives 05, -1 gives 99.
        text += TwoDigits(((when.year % 100) + 100) % 100);
      }
    } else {
      const int value = lower == 'd' ? when.day : when.month;
      text += run >= 2 ? TwoDigits(value) : std::to_string(value);
    }
  }

  if (when.hour == 0 && when.minute == 0 && when.second == 0) return text;

  int hour = when.hour;
  std::string marker;
  if (conventions.twelveHour) {
    // Picked before the hour is reduced, which loses the half of the day: 0 becomes 12 am, 13
    // becomes 1 pm.
    marker = hour < 12 ? conventions.amText : conventions.pmText;
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  std::string time = conventions.hourLeadingZero ? TwoDigits(hour) : std::to_string(hour);
  time += conventions.timeSeparator + TwoDigits(when.minute) + conventions.timeSeparator + TwoDigits(when.second);
  if (!marker.empty()) time = conventions.markerBeforeTime ? marker + " " + time : time + " " + marker;
  return text + " " + time;
}

std::string NowText() { return FormatDateTime(LocalTimeNow(), ReadConventions()); }

}  // namespace plorix
