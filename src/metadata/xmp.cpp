/*
 * Rewrites numbers and blanks location properties directly in a packet's text, which keeps its
 * length throughout. The setters get the places of a property's values from Values, which searches
 * the text rather than parsing XML, and write through Replace, which trades any difference in
 * digits with the white space before the packet's trailer. Combine merges their outcomes.
 * DropLocation works apart from these: it searches for the names itself and has Blank overwrite
 * each property with spaces.
 */
#include "metadata/xmp.h"

#include <utility>

namespace plorix {
namespace {

constexpr std::string_view kPacketEnd = "<?xpacket end";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The most digits a number read here may have: past it, no pixel count.
constexpr std::size_t kMostDigits = 10;

// A character that may continue an XML name.
bool NameChar(char c) {
  // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
  // otherwise compare as negative and end the name too early.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// The location's properties: a name, and whether longer names that start
// with it are meant too (exif:GPSLatitude, exif:GPSAltitudeRef...).
struct LocationName {
  std::string_view name;
  bool prefix;
};
constexpr LocationName kLocationNames[] = {
    {"exif:GPS", true},           {"photoshop:City", false},        {"photoshop:State", false},
    {"photoshop:Country", false}, {"Iptc4xmpCore:Location", false},
};

// The worse outcome wins: one value left as it was makes the whole edit NotInPlace, even when
// others were Done. Absent remains only when both sides are Absent.
XmpPacket::Edit Combine(XmpPacket::Edit a, XmpPacket::Edit b) {
  using Edit = XmpPacket::Edit;
  if (a == Edit::NotInPlace || b == Edit::NotInPlace) return Edit::NotInPlace;
  if (a == Edit::Done || b == Edit::Done) return Edit::Done;
  return Edit::Absent;
}

}  // namespace

// The character before a match tells its form: '<' for an element, white space for an attribute.
// The offsets point into text_ and hold only until text before them changes length.
std::vector<XmpPacket::Value> XmpPacket::Values(std::string_view name) const {
  std::vector<Value> values;
  const std::string_view text = text_;
  for (std::size_t pos = text.find(name); pos != std::string_view::npos; pos = text.find(name, pos + 1)) {
    if (pos == 0) continue;
    const char before = text[pos - 1];
    std::size_t begin = pos + name.size();
    std::size_t end = 0;
    if (before == '<' && begin < text.size() && text[begin] == '>') {
      // <name>value</name>
      ++begin;
      end = text.find('<', begin);
    } else if (IsSpace(before)) {
      // name="value" or name='value'
      while (begin < text.size() && IsSpace(text[begin])) ++begin;
      if (begin >= text.size() || text[begin] != '=') continue;
      ++begin;
      while (begin < text.size() && IsSpace(text[begin])) ++begin;
      if (begin >= text.size() || (text[begin] != '"' && text[begin] != '\'')) continue;
      const char quote = text[begin++];
      end = text.find(quote, begin);
    } else {
      continue;  // a closing tag, or a longer name that ends with this one
    }
    if (end == std::string_view::npos) continue;
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    // An empty value gets digits false, so no number is written into it. Ten digits at most also
    // keep the sum below within 64 bits.
    Value v{begin, end - begin, end > begin && end - begin <= kMostDigits, 0};
    for (std::size_t i = begin; v.digits && i < end; ++i) {
      // After a character that is no digit the number is meaningless, so callers look at digits
      // before they use it.
      if (text[i] < '0' || text[i] > '9') v.digits = false;
      v.number = v.number * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    values.insert(values.begin(), v);
  }
  return values;
}

bool XmpPacket::Replace(const Value& value, const std::string& digits) {
  if (digits.size() != value.length) {
    const std::size_t trailer = text_.rfind(kPacketEnd);
    // The padding must lie after the value: the text between them shifts, while everything up to
    // the value stays where it is.
    if (trailer == std::string::npos || trailer < value.at + value.length) return false;
    std::size_t padding = trailer;
    while (padding > value.at + value.length && IsSpace(text_[padding - 1])) --padding;
    if (digits.size() > value.length) {
      const std::size_t more = digits.size() - value.length;
      if (trailer - padding < more) return false;
      // From 800 to 1200, one space goes from just before the trailer; writing the longer number
      // then pushes the trailer back to where it stood. As the erased space lies after the value,
      // value.at still holds.
      text_.erase(trailer - more, more);
    } else {
      // The reverse case: from 4000 to 800, one space is added before the trailer to make up for
      // the digit lost.
      text_.insert(trailer, value.length - digits.size(), ' ');
    }
  }
  text_.replace(value.at, value.length, digits);
  return true;
}

XmpPacket::Edit XmpPacket::SetNumber(std::string_view name, std::uint32_t number) {
  Edit result = Edit::Absent;
  // Last first: a rewrite moves only what follows it.
  for (const Value& v : Values(name)) {
    // A value that is no number counts as NotInPlace here, whereas both SetOrientation forms pass
    // over it and leave the result as it is.
    const bool done = v.digits && Replace(v, std::to_string(number));
    result = Combine(result, done ? Edit::Done : Edit::NotInPlace);
  }
  return result;
}

XmpPacket::Edit XmpPacket::SetOrientation(const int (&table)[9]) {
  Edit result = Edit::Absent;
  for (const Value& v : Values("tiff:Orientation")) {
    // The range check also guards the index into the table, which has entries 0 to 8.
    if (!v.digits || v.number < 1 || v.number > 8) continue;
    const bool done = Replace(v, std::to_string(table[v.number]));
    result = Combine(result, done ? Edit::Done : Edit::NotInPlace);
  }
  return result;
}

XmpPacket::Edit XmpPacket::SetOrientation(int value) {
  Edit result = Edit::Absent;
  for (const Value& v : Values("tiff:Orientation")) {
    if (!v.digits) continue;
    result = Combine(result, Replace(v, std::to_string(value)) ? Edit::Done : Edit::NotInPlace);
  }
  return result;
}

XmpPacket::Edit XmpPacket::SetPixelSize(std::uint32_t width, std::uint32_t height) {
  Edit result = SetNumber("exif:PixelXDimension", width);
  result = Combine(result, SetNumber("exif:PixelYDimension", height));
  result = Combine(result, SetNumber("tiff:ImageWidth", width));
  return Combine(result, SetNumber("tiff:ImageLength", height));
}

bool XmpPacket::Blank(std::size_t at, std::size_t length) {
  const std::string_view text = text_;
  const std::string_view name = text.substr(at, length);
  // Needs a character before the name, so `at` must be above 0; DropLocation skips a match at the
  // very start for this reason.
  const char before = text[at - 1];
  std::size_t from = at;
  std::size_t to = std::string_view::npos;  // one past the last character blanked
  if (before == '<') {
    // <name ...>value</name> or <name .../>: the start tag ends at the first
    // '>' outside quotes.
    from = at - 1;
    char quote = 0;
    std::size_t close = at + length;
    for (; close < text.size(); ++close) {
      const char c = text[close];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (close >= text.size()) return false;
    // A '/' right before the '>' means the element closes itself and has no content, so blanking
    // ends with this tag.
    if (text[close - 1] == '/') {
      to = close + 1;
    } else {
      const std::string closing = "</" + std::string(name);
      for (std::size_t end = text.find(closing, close); end != std::string_view::npos;
           end = text.find(closing, end + 1)) {
        std::size_t after = end + closing.size();
        while (after < text.size() && IsSpace(text[after])) ++after;
        // The closing name must be whole: "</exif:GPSLatitude" also begins
        // "</exif:GPSLatitudeRef>", and there the next character is no '>', so the search goes on.
        if (after < text.size() && text[after] == '>') {
          to = after + 1;
          break;
        }
      }
    }
  } else if (IsSpace(before)) {
    // name="value" or name='value'
    std::size_t valueAt = at + length;
    while (valueAt < text.size() && IsSpace(text[valueAt])) ++valueAt;
    if (valueAt >= text.size() || text[valueAt] != '=') return false;
    ++valueAt;
    while (valueAt < text.size() && IsSpace(text[valueAt])) ++valueAt;
    if (valueAt >= text.size() || (text[valueAt] != '"' && text[valueAt] != '\'')) return false;
    // No '<' stands in a value: past one, the quote was never closed.
    const std::size_t end = text.find(text[valueAt], valueAt + 1);
    if (end != std::string_view::npos && text.substr(valueAt, end - valueAt).find('<') == std::string_view::npos)
      to = end + 1;
  }
  // Reached with no end found for a closing tag's name (the character before it is '/'), an
  // element never closed or a broken attribute; the text is then left untouched.
  if (to == std::string_view::npos) return false;
  text_.replace(from, to - from, to - from, ' ');
  return true;
}

bool XmpPacket::DropLocation() {
  bool dropped = false;
  for (const LocationName& wanted : kLocationNames) {
    // Blanking keeps every offset, so the search can simply go on from the next character. Names
    // inside a blanked element are already spaces and are not met again.
    for (std::size_t pos = text_.find(wanted.name); pos != std::string::npos; pos = text_.find(wanted.name, pos + 1)) {
      if (pos == 0) continue;
      std::size_t end = pos + wanted.name.size();
      while (end < text_.size() && NameChar(text_[end])) ++end;
      if (!wanted.prefix && end != pos + wanted.name.size()) continue;  // a longer name
      if (Blank(pos, end - pos)) dropped = true;
    }
  }
  return dropped;
}

}  // namespace plorix
