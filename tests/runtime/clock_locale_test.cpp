/*
 * Checks date and time formatting against literal texts, using a hand-written 24-hour set of
 * conventions, the fallback set, and a variant with the am/pm marker in front. A separate test
 * pins the fields of the fallback set, so a change there can be told apart from a change in the
 * formatter.
 */
#include "runtime/clock_locale.h"

#include <gtest/gtest.h>

namespace plorix {
namespace {

// The conventions are built with designated initializers, not assigned field
// by field (GCC 12's false -Wrestrict alarm, docs/development.md).
DateTimeConventions DayMonthYear24() {
  // dateSeparator replaces the slashes of shortDate, which gives 18.09.2007. Without a leading
  // zero, hour 9 is written as 9:05:07.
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

  struct Case {
    TimeParts when;
    DateTimeConventions conventions;
    std::string text;
  };
  // The rows at 0:00:00 expect the date alone, and the row one second later shows the time is
  // back. With the fallback, 0:30 becomes 12:30:00 am and 23:59:59 becomes 11:59:59 pm.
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
  // EXPECT_EQ doesn't stop the loop, so one run reports all rows that differ.
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.when, c.conventions), c.text);
}

// The rows above that use the fallback rest on these values.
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

}  // namespace
}  // namespace plorix
