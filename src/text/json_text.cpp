#include "text/json_text.h"

#include "text/utf8.h"

namespace plorix {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The three bytes of a surrogate (U+D800 to U+DFFF) in the form UTF-8 would
// give it, at `pos`; 0 when there is none.
unsigned SurrogateAt(std::string_view s, std::size_t pos) {
  if (s.size() - pos < 3) return 0;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  const auto b1 = static_cast<unsigned char>(s[pos + 1]);
  const auto b2 = static_cast<unsigned char>(s[pos + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  // ED A0 80 gives 0xD000 | 0x20 << 6 | 0, which is 0xD800.
  return 0xD000u | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
}

}  // namespace

std::string JsonQuoted(std::string_view text, bool wtf8) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7F)
            AppendEscape(out, c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (const std::size_t length = Utf8SequenceLength(text, i)) {
      out.append(text.substr(i, length));
      i += length;
    } else if (const unsigned surrogate = wtf8 ? SurrogateAt(text, i) : 0) {
      AppendEscape(out, surrogate);
      i += 3;
    } else {
      AppendEscape(out, 0xDC00u | c);
      ++i;
    }
  }
  out += '"';
  return out;
}

}  // namespace plorix
