// The regional date and time values of Windows, as GetLocaleInfoW gives
// them, turned into the shared conventions.
#pragma once

#include <optional>
#include <string>

#include "runtime/clock_locale.h"

namespace plorix {

struct LocaleInfoValues {
  std::string shortDate;          // LOCALE_SSHORTDATE, e.g. "dd.MM.yyyy"
  std::string dateSeparator;      // LOCALE_SDATE
  std::string timeSeparator;      // LOCALE_STIME
  bool hourLeadingZero = false;   // LOCALE_ITLZERO "1"
  bool twentyFourHour = false;    // LOCALE_ITIME "1"
  bool markerBeforeTime = false;  // LOCALE_ITIMEMARKPOSN "1"
  std::string am;                 // LOCALE_S1159
  std::string pm;                 // LOCALE_S2359
};

// The short date pattern keeps its day, month and year letters (Windows
// writes the month as "M"; the shared pattern folds case) and its literal
// text; text in single quotes becomes text in double quotes. A pattern with
// names of days or months, eras or anything else the shared formatter cannot
// write gives the fallback conventions.
DateTimeConventions ConventionsFromLocaleInfo(const LocaleInfoValues& values);

}  // namespace plorix
