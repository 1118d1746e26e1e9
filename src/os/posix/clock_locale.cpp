/*
 * Turns the C library's strftime formats for the current LC_TIME locale into date and time
 * conventions, and reads the local clock. ReadConventions fetches the formats, and
 * ConventionsFromLocaleFormats translates them over a fallback set. Both translators work on the
 * pieces SplitFormat cuts, so they never meet flags or composite conversions. A program starts in
 * the C locale, which gives the fallback here, so setlocale must have run before ReadConventions
 * for the user's formats to count.
 */
#include "runtime/clock_locale.h"

#include <langinfo.h>

#include <clocale>
#include <ctime>
#include <optional>
#include <vector>

#include "os/posix/locale_formats.h"

namespace plorix {
namespace {

// One strftime conversion: its letter and whether "-" asked for no padding.
struct Conversion {
  char letter = 0;
  bool noPad = false;
};

// Splits a strftime format into conversions and literal runs, expanding the
// composite conversions the C library uses in its locale formats.
struct Piece {
  bool isConversion = false;
  Conversion conversion;
  std::string literal;
};

// Gives nothing for a format that ends inside a conversion. Otherwise adjacent literal characters
// end up in one piece, so a literal's neighbours are conversions: "%d.%m" gives d, ".", m.
std::optional<std::vector<Piece>> SplitFormat(const std::string& format, const std::string& ampmFormat, int depth = 0) {
  std::vector<Piece> pieces;
  auto addLiteral = [&pieces](char c) {
    if (pieces.empty() || pieces.back().isConversion) pieces.push_back(Piece{});
    pieces.back().literal += c;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      addLiteral(format[i]);
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    bool noPad = false;
    while (i < format.size() &&
           (format[i] == '-' || format[i] == '_' || format[i] == '0' || format[i] == '^' || format[i] == '#')) {
      noPad = noPad || format[i] == '-';
      ++i;
    }
    // The E and O modifiers are dropped, so "%Ey" is handled as "%y".
    if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
    if (i >= format.size()) return std::nullopt;
    const char c = format[i];
    std::string expansion;
    switch (c) {
      case '%': addLiteral('%'); continue;
      case 'D': expansion = "%m/%d/%y"; break;
      case 'F': expansion = "%Y-%m-%d"; break;
      case 'T': expansion = "%H:%M:%S"; break;
      case 'R': expansion = "%H:%M"; break;
      case 'r': expansion = ampmFormat.empty() ? "%I:%M:%S %p" : ampmFormat; break;
      default: break;
    }
    if (!expansion.empty()) {
      // Stops an `ampmFormat` that itself contains "%r" from expanding without end: the fourth
      // nested level fails the whole split.
      if (depth > 2) return std::nullopt;
      auto inner = SplitFormat(expansion, ampmFormat, depth + 1);
      if (!inner) return std::nullopt;
      for (Piece& p : *inner) {
        // An expansion may begin with a literal right after one; joining them keeps the run whole
        // for the separator search.
        if (!p.isConversion && !pieces.empty() && !pieces.back().isConversion) {
          pieces.back().literal += p.literal;
        } else {
          pieces.push_back(std::move(p));
        }
      }
      continue;
    }
    Piece piece;
    piece.isConversion = true;
    piece.conversion = Conversion{c, noPad};
    pieces.push_back(piece);
  }
  return pieces;
}

// numeric day, month and year.
bool TranslateDate(const std::string& dateFormat, DateTimeConventions& out) {
  const auto pieces = SplitFormat(dateFormat, "");
  if (!pieces) return false;
  std::string separator;
  // The separator is the first literal with a conversion on both sides, so leading or trailing
  // text is not taken for it.
  for (std::size_t i = 1; i + 1 < pieces->size(); ++i) {
    if (!(*pieces)[i].isConversion && (*pieces)[i - 1].isConversion && (*pieces)[i + 1].isConversion) {
      separator = (*pieces)[i].literal;
      break;
    }
  }
  std::string pattern;
  int fields = 0;
  for (const Piece& p : *pieces) {
    if (!p.isConversion) {
      if (!separator.empty() && p.literal == separator) {
        pattern += '/';
        continue;
      }
      bool plain = true;
      // Pattern letters and "/" would be read as fields or separators, so such a literal goes in
      // quotes. One that holds a quote itself cannot be written that way and fails the
      // translation.
      for (char c : p.literal) plain = plain && !IsDatePatternLetter(c) && c != '/' && c != '"';
      if (plain) {
        pattern += p.literal;
      } else if (p.literal.find('"') == std::string::npos) {
        pattern += '"' + p.literal + '"';
      } else {
        return false;
      }
      continue;
    }
    ++fields;
    switch (p.conversion.letter) {
      case 'd': pattern += p.conversion.noPad ? "d" : "dd"; break;
      case 'e': pattern += "d"; break;
      case 'm': pattern += p.conversion.noPad ? "m" : "mm"; break;
      case 'y': pattern += "yy"; break;
      case 'Y': pattern += "yyyy"; break;
      // Names of days or months, or any other conversion, make the date untranslatable as a
      // numeric one.
      default: return false;
    }
  }
  if (fields == 0) return false;
  out.shortDate = pattern;
  out.dateSeparator = separator.empty() ? "/" : separator;
  return true;
}

// Leaves `out` as it was when the format cannot be split or has no hour. "%I:%M:%S %p" gives a
// twelve-hour clock with a leading zero, ":" and the marker after the time.
void TranslateTime(const std::string& timeFormat, const std::string& ampmFormat, DateTimeConventions& out) {
  const auto pieces = SplitFormat(timeFormat, ampmFormat);
  if (!pieces) return;
  std::optional<std::size_t> hourAt;
  std::optional<std::size_t> markerAt;
  for (std::size_t i = 0; i < pieces->size(); ++i) {
    const Piece& p = (*pieces)[i];
    if (!p.isConversion) continue;
    const char c = p.conversion.letter;
    if (!hourAt && (c == 'H' || c == 'k' || c == 'I' || c == 'l')) hourAt = i;
    if (!markerAt && (c == 'p' || c == 'P')) markerAt = i;
  }
  if (!hourAt) return;
  const Conversion hour = (*pieces)[*hourAt].conversion;
  out.twelveHour = hour.letter == 'I' || hour.letter == 'l';
  out.hourLeadingZero = (hour.letter == 'H' || hour.letter == 'I') && !hour.noPad;
  // Piece positions are compared: in "%p %I:%M" the marker is at 0 and the hour at 2, so it comes
  // first.
  out.markerBeforeTime = markerAt && *markerAt < *hourAt;
  // The separator is chosen first and assigned once (GCC 12's false
  // -Wrestrict alarm, docs/development.md).
  const bool literalFollows = *hourAt + 1 < pieces->size() && !(*pieces)[*hourAt + 1].isConversion;
  out.timeSeparator = literalFollows ? (*pieces)[*hourAt + 1].literal : std::string(1, ':');
}

}  // namespace

DateTimeConventions ConventionsFromLocaleFormats(const std::string& dateFormat, const std::string& timeFormat,
                                                 const std::string& timeFormatAmPm, const std::string& am,
                                                 const std::string& pm) {
  DateTimeConventions result = FallbackConventions();
  // A failed date drops the locale altogether, while a failed time below keeps the date and the
  // fallback time settings.
  if (!TranslateDate(dateFormat, result)) return FallbackConventions();
  TranslateTime(timeFormat, timeFormatAmPm, result);
  // One text is enough to replace both, so the other may become empty; with neither, the fallback
  // texts stay.
  if (!am.empty() || !pm.empty()) {
    result.amText = am;
    result.pmText = pm;
  }
  return result;
}

DateTimeConventions ReadConventions() {
  // A null locale only asks for the current name and changes nothing. The name is copied because a
  // later setlocale call may overwrite it.
  const char* name = std::setlocale(LC_TIME, nullptr);
  if (name == nullptr) return FallbackConventions();
  const std::string locale = name;
  // The C locale states no regional conventions of its own.
  if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) {
    return FallbackConventions();
  }
  return ConventionsFromLocaleFormats(nl_langinfo(D_FMT), nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM),
                                      nl_langinfo(AM_STR), nl_langinfo(PM_STR));
}

TimeParts LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  TimeParts parts;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  parts.second = local.tm_sec;
  return parts;
}

}  // namespace plorix
