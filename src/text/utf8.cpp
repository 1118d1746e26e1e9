/*
 * Decides where well-formed UTF-8 sequences begin and end, and builds the validity test and the
 * escaping of control characters on that. Callers step by the length returned and must handle 0
 * themselves, since it moves them nowhere.
 */
#include "text/utf8.h"

namespace plorix {

// `pos` must be less than the size of `s`: the first byte is read unchecked.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = byte(pos);
  if (c < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // C0 and C1 could only begin overlong forms of ASCII, so they fall through to 0 with the stray
  // continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // overlong below U+0800
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // overlong below U+10000
    if (c == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // Must precede the reads below, which would otherwise run past the end of a cut-off sequence.
  if (pos + length > s.size()) return 0;
  if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
  return length;
}

bool IsValidUtf8(std::string_view s) noexcept {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = Utf8SequenceLength(s, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

bool IsAscii(std::string_view s) noexcept {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string EscapeControls(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  const auto escape = [&](unsigned char c) {
    switch (c) {
      case '\t': out += "\\t"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      default: out += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    }
  };
  for (std::size_t pos = 0; pos < s.size();) {
    const auto c = static_cast<unsigned char>(s[pos]);
    const std::size_t n = Utf8SequenceLength(s, pos);
    if (c < 0x20 || c == 0x7F || (n == 0 && c >= 0x80 && c <= 0x9F)) {
      escape(c);
      ++pos;
    } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[pos + 1]) <= 0x9F) {
      // Both bytes are spelled out, so U+009B (C2 9B) becomes \xc2\x9b.
      escape(c);
      escape(static_cast<unsigned char>(s[pos + 1]));
      pos += 2;
    } else {
      // A byte outside any sequence that is not a control, such as a lone E9, is copied alone, so
      // the result need not be valid UTF-8.
      const std::size_t take = n == 0 ? 1 : n;
      out.append(s.substr(pos, take));
      pos += take;
    }
  }
  return out;
}

}  // namespace plorix
