// Local date and time as text, after the user's regional conventions. The
// form of the text is shared; where the conventions come from is the
// platform's.
#pragma once

#include <string>

namespace plorix {

struct DateTimeConventions {
  // Short date pattern: d/dd day, m/mm month, yy/yyyy year (letters in either
  // case; one letter means no leading zero), "/" stands for dateSeparator,
  // text in double quotes and every other byte stand for themselves.
  std::string shortDate = "m/d/yy";
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  bool hourLeadingZero = false;
  bool twelveHour = true;
  bool markerBeforeTime = false;
  std::string amText = "am";
  std::string pmText = "pm";
};

struct TimeParts {
  int year = 0;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
};

// What applies when the conventions cannot be read (also the C locale).
DateTimeConventions FallbackConventions();

// The letters of the short date pattern (day, month, year, either case).
bool IsDatePatternLetter(char c);

// The user's conventions, as the platform keeps them: the LC_TIME locale on
// POSIX, the regional settings on Windows.
DateTimeConventions ReadConventions();

// The date, then (unless the time is 00:00:00) a blank and the time.
std::string FormatDateTime(const TimeParts& when, const DateTimeConventions& conventions);

// The current local time, as the platform keeps it.
TimeParts LocalTimeNow();

// The current local time after ReadConventions.
std::string NowText();

}  // namespace plorix
