/*
 * Reads the user's regional date and time settings as text, and the local wall clock as numbers.
 * The settings are gathered into one record, which ConventionsFromLocaleInfo turns into the shared
 * conventions. Nothing is kept here between calls.
 */
#include "runtime/clock_locale.h"

#include <windows.h>

#include "os/win32/locale_conventions.h"
#include "os/win32/wide_text.h"

namespace plorix {
namespace {

// One value of the user's regional settings; nullopt when it cannot be read.
std::optional<std::string> LocaleValue(LCTYPE type) {
  wchar_t buf[128];
  const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 128);
  if (n <= 0) return std::nullopt;
  // The count n includes the closing null: for the text "1" it is 2, and one character is kept.
  return WideToUtf8(std::wstring_view(buf, static_cast<std::size_t>(n - 1)));
}

}  // namespace

DateTimeConventions ReadConventions() {
  LocaleInfoValues values;
  const auto shortDate = LocaleValue(LOCALE_SSHORTDATE);
  const auto dateSeparator = LocaleValue(LOCALE_SDATE);
  const auto timeSeparator = LocaleValue(LOCALE_STIME);
  const auto leadingZero = LocaleValue(LOCALE_ITLZERO);
  const auto clock = LocaleValue(LOCALE_ITIME);
  const auto markerPosition = LocaleValue(LOCALE_ITIMEMARKPOSN);
  const auto am = LocaleValue(LOCALE_S1159);
  const auto pm = LocaleValue(LOCALE_S2359);
  // One of these five missing drops the whole set, so settings and fallback are not mixed. The
  // marker's position and texts may be missing: they then become false and empty.
  if (!shortDate || !dateSeparator || !timeSeparator || !leadingZero || !clock) {
    return FallbackConventions();
  }
  values.shortDate = *shortDate;
  values.dateSeparator = *dateSeparator;
  values.timeSeparator = *timeSeparator;
  values.hourLeadingZero = *leadingZero == "1";
  values.twentyFourHour = *clock == "1";
  values.markerBeforeTime = markerPosition && *markerPosition == "1";
  values.am = am.value_or("");
  values.pm = pm.value_or("");
  return ConventionsFromLocaleInfo(values);
}

TimeParts LocalTimeNow() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  TimeParts parts;
  parts.year = local.wYear;
  parts.month = local.wMonth;
  parts.day = local.wDay;
  parts.hour = local.wHour;
  parts.minute = local.wMinute;
  parts.second = local.wSecond;
  return parts;
}

}  // namespace plorix
