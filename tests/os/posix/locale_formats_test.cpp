// The C library's locale formats as date-time conventions.
#include "os/posix/locale_formats.h"

#include <gtest/gtest.h>

#include <clocale>

namespace plorix {
namespace {

TEST(LocaleFormats, LocaleFormatsTranslate) {
  const TimeParts when{2007, 9, 18, 9, 5, 7};
  const TimeParts evening{2007, 9, 18, 21, 5, 7};
  struct Case {
    const char *date, *time, *ampm, *am, *pm;
    std::string morning, night;
  };
  const Case cases[] = {
      // de_DE / ru_RU style
      {"%d.%m.%Y", "%T", "", "", "", "18.09.2007 09:05:07", "18.09.2007 21:05:07"},
      // en_US style: 12-hour clock through %r
      {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM", "09/18/2007 09:05:07 AM", "09/18/2007 09:05:07 PM"},
      // marker before the time, unpadded hour
      {"%Y-%m-%d", "%p %l:%M:%S", "", "AM", "PM", "2007-09-18 AM 9:05:07", "2007-09-18 PM 9:05:07"},
      {"%D", "%k.%M.%S", "", "", "", "09/18/07 9.05.07", "09/18/07 21.05.07"},
      {"%-d/%-m/%y", "%H:%M:%S", "", "", "", "18/9/07 09:05:07", "18/9/07 21:05:07"},
      // a month name is not a short date: the fallback
      {"%d %b %Y", "%T", "", "", "", "9/18/07 9:05:07 am", "9/18/07 9:05:07 pm"},
  };
  for (const Case& c : cases) {
    const DateTimeConventions conv = ConventionsFromLocaleFormats(c.date, c.time, c.ampm, c.am, c.pm);
    EXPECT_EQ(FormatDateTime(when, conv), c.morning) << c.date << " " << c.time;
    EXPECT_EQ(FormatDateTime(evening, conv), c.night) << c.date << " " << c.time;
  }
}

TEST(LocaleFormats, TheCLocaleGivesTheFallback) {
  const std::string saved = std::setlocale(LC_TIME, nullptr);
  std::setlocale(LC_TIME, "C");
  const DateTimeConventions c = ReadConventions();
  std::setlocale(LC_TIME, saved.c_str());
  EXPECT_EQ(FormatDateTime({2007, 9, 18, 9, 5, 7}, c), "9/18/07 9:05:07 am");
}

}  // namespace
}  // namespace plorix
