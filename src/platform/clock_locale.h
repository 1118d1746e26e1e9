// Local date and time as text, after the regional conventions of the process
// locale.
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

// Conventions from nl_langinfo texts (D_FMT, T_FMT, T_FMT_AMPM, AM_STR,
// PM_STR); the fallback when the date format uses anything but numeric day,
// month and year.
DateTimeConventions ConventionsFromLocaleFormats(const std::string& dateFormat,
                                                 const std::string& timeFormat,
                                                 const std::string& timeFormatAmPm,
                                                 const std::string& am, const std::string& pm);

// The conventions of the process's LC_TIME locale.
DateTimeConventions ReadConventions();

// The date, then (unless the time is 00:00:00) a blank and the time.
std::string FormatDateTime(const TimeParts& when, const DateTimeConventions& conventions);

// The current local time after ReadConventions.
std::string NowText();

}  // namespace plorix
