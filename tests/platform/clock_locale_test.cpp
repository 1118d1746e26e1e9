/*
 * Pins the text that FormatDateTime makes from broken-down times, first with conventions written
 * out by hand, then with the fallback, then with conventions translated from strftime-style locale
 * formats. The translation tests don't look at the resulting fields but format a time with them,
 * so a wrong field shows up as wrong text. The last test reads the conventions of the running
 * process, and therefore has to switch the LC_TIME locale and put it back.
 */
#include "platform/clock_locale.h"

#include <gtest/gtest.h>

#include <clocale>

namespace plorix {
namespace {

// The conventions are built with designated initializers, not assigned field
// by field: GCC 12 at -O3 reports a false -Wrestrict overlap when a short
// literal is assigned over a short std::string.
DateTimeConventions DayMonthYear24() {
  // The slashes in shortDate are placeholders, not output: dateSeparator takes their place, so 18
  // September 2007 comes out as 18.09.2007.
  return DateTimeConventions{.shortDate = "dd/mm/yyyy",
                             .dateSeparator = ".",
                             .timeSeparator = ":",
                             .hourLeadingZero = false,
                             .twelveHour = false};
}

TEST(DateTimeText, FormatsAfterTheConventions) {
  // The fallback conventions with these fields changed.
  const DateTimeConventions markerFirst{.shortDate = "yyyy/mm/dd",
                                        .dateSeparator = "-",
                                        .hourLeadingZero = true,
                                        .markerBeforeTime = true,
                                        .amText = "AM",
                                        .pmText = "PM"};

  struct Case { TimeParts when; DateTimeConventions conventions; std::string text; };
  // A time of exactly midnight leaves the time part out, while one second later it appears as
  // 0:00:01. On the 12-hour clock, hour 0 is written as 12 am and hour 12 as 12 pm. The
  // markerFirst row turns 15:04:03 into PM 03:04:03, which also relies on the default values of
  // the members it doesn't name: the 12-hour clock and the colon.
  const Case cases[] = {
      {{2007, 9, 18, 9, 5, 7}, DayMonthYear24(), "18.09.2007 9:05:07"},
      {{2007, 9, 18, 21, 5, 7}, DayMonthYear24(), "18.09.2007 21:05:07"},
      {{2007, 9, 18, 0, 0, 0}, DayMonthYear24(), "18.09.2007"},
      {{2007, 9, 18, 0, 0, 1}, DayMonthYear24(), "18.09.2007 0:00:01"},
      {{2007, 9, 18, 9, 5, 7}, FallbackConventions(), "9/18/07 9:05:07 am"},
      {{2007, 1, 2, 0, 30, 0}, FallbackConventions(), "1/2/07 12:30:00 am"},
      {{2007, 1, 2, 12, 0, 0}, FallbackConventions(), "1/2/07 12:00:00 pm"},
      {{2007, 1, 2, 23, 59, 59}, FallbackConventions(), "1/2/07 11:59:59 pm"},
      {{2008, 1, 1, 0, 0, 0}, FallbackConventions(), "1/1/08"},
      {{2007, 9, 18, 15, 4, 3}, markerFirst, "2007-09-18 PM 03:04:03"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.when, c.conventions), c.text);
}

TEST(DateTimeText, TheFallbackOfThePlatform) {
  const DateTimeConventions c = FallbackConventions();
  EXPECT_EQ(c.shortDate, "m/d/yy");
  EXPECT_EQ(c.dateSeparator, "/");
  EXPECT_EQ(c.timeSeparator, ":");
  EXPECT_FALSE(c.hourLeadingZero);
  EXPECT_TRUE(c.twelveHour);
  EXPECT_FALSE(c.markerBeforeTime);
  EXPECT_EQ(c.amText, "am");
  EXPECT_EQ(c.pmText, "pm");
}

TEST(DateTimeText, LocaleFormatsTranslate) {
  const TimeParts when{2007, 9, 18, 9, 5, 7};
  const TimeParts evening{2007, 9, 18, 21, 5, 7};
  // The two expected texts are for 9:05:07 and 21:05:07. Only the evening one tells a 24-hour
  // clock (21) from a 12-hour clock (9 with a marker).
  struct Case { const char *date, *time, *ampm, *am, *pm; std::string morning, night; };
  const Case cases[] = {
      // de_DE / ru_RU style
      {"%d.%m.%Y", "%T", "", "", "", "18.09.2007 09:05:07", "18.09.2007 21:05:07"},
      // en_US style: 12-hour clock through %r
      {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM", "09/18/2007 09:05:07 AM",
       "09/18/2007 09:05:07 PM"},
      // marker before the time, unpadded hour
      {"%Y-%m-%d", "%p %l:%M:%S", "", "AM", "PM", "2007-09-18 AM 9:05:07",
       "2007-09-18 PM 9:05:07"},
      {"%D", "%k.%M.%S", "", "", "", "09/18/07 9.05.07", "09/18/07 21.05.07"},
      {"%-d/%-m/%y", "%H:%M:%S", "", "", "", "18/9/07 09:05:07", "18/9/07 21:05:07"},
      // a month name is not a short date: the fallback
      {"%d %b %Y", "%T", "", "", "", "9/18/07 9:05:07 am", "9/18/07 9:05:07 pm"},
  };
  for (const Case& c : cases) {
    // In the %r row the clock comes from the third argument, the format that %r stands for. In the
    // month name row %T alone would be usable, yet the expected text has the 12-hour clock with am
    // and pm: one unusable format discards both.
    const DateTimeConventions conv =
        ConventionsFromLocaleFormats(c.date, c.time, c.ampm, c.am, c.pm);
    EXPECT_EQ(FormatDateTime(when, conv), c.morning) << c.date << " " << c.time;
    EXPECT_EQ(FormatDateTime(evening, conv), c.night) << c.date << " " << c.time;
  }
}

TEST(DateTimeText, TheCLocaleGivesTheFallback) {
  // The name is copied into a string because the next setlocale call may overwrite the buffer the
  // returned pointer refers to.
  const std::string saved = std::setlocale(LC_TIME, nullptr);
  std::setlocale(LC_TIME, "C");
  const DateTimeConventions c = ReadConventions();
  // The locale belongs to the whole process, so it is restored before later tests can depend on
  // it.
  std::setlocale(LC_TIME, saved.c_str());
  EXPECT_EQ(FormatDateTime({2007, 9, 18, 9, 5, 7}, c), "9/18/07 9:05:07 am");
}

}  // namespace
}  // namespace plorix
