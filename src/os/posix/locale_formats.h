// The C library's locale formats, turned into the shared date-time conventions.
#pragma once

#include <string>

#include "runtime/clock_locale.h"

namespace plorix {

// Conventions from nl_langinfo texts (D_FMT, T_FMT, T_FMT_AMPM, AM_STR,
// PM_STR); the fallback when the date format uses anything but numeric day,
// month and year.
DateTimeConventions ConventionsFromLocaleFormats(const std::string& dateFormat, const std::string& timeFormat,
                                                 const std::string& timeFormatAmPm, const std::string& am,
                                                 const std::string& pm);

}  // namespace plorix
