/*
 * Converts text between UTF-8, UTF-16 and 8-bit code pages, one character at a time. Both
 * directions between UTF-8 and UTF-16 pass through a code point: it is read from one form and
 * appended in the other. Lone surrogates travel as ordinary three-byte code points, which is what
 * lets a name make the round trip. The way to a code page starts from UTF-16, so UTF-8 text is
 * widened first.
 */
#include "os/win32/wide_text.h"

#include <windows.h>

#include <cstdint>

#include "text/utf8.h"

namespace plorix {
namespace {

bool IsHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Takes surrogates like other code points below 0x10000: 0xD800 becomes ED A0 80. Callers pass
// nothing above 0x10FFFF, which four bytes can hold.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A lone surrogate is below 0x10000 and goes out as the single unit it was. Above that the value
// is split in two: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
void AppendUtf16(std::wstring& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<wchar_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (cp >> 10));
    out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  }
}

// A surrogate written alone in UTF-8's three-byte form (ED A0..BF xx), which
// the shared validator rightly refuses as a character.
bool IsEncodedSurrogate(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 && (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

// Checks nothing itself: `length` must be 1 to 4 and come from a sequence already found whole at
// `i`. ED A0 80 with length 3 gives 0xD800.
std::uint32_t DecodeAt(std::string_view s, std::size_t i, std::size_t length) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// UTF-8 with WTF-8's lone surrogates: every name WideToUtf8 makes.
bool IsNameText(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = Utf8SequenceLength(s, i);
    if (length == 0 && IsEncodedSurrogate(s, i)) length = 3;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const unsigned u = static_cast<unsigned short>(wide[i]);
    if (IsHighSurrogate(u) && i + 1 < wide.size() && IsLowSurrogate(static_cast<unsigned short>(wide[i + 1]))) {
      const unsigned low = static_cast<unsigned short>(wide[++i]);
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else {
      AppendUtf8(out, u);  // a lone surrogate too
    }
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = Utf8SequenceLength(utf8, i);
    if (length == 0 && IsEncodedSurrogate(utf8, i)) length = 3;
    if (length > 0) {
      AppendUtf16(out, DecodeAt(utf8, i, length));
      i += length;
      continue;
    }
    // The "?" stands if the call writes nothing. Only one byte is used up, so a sequence that
    // starts at the next byte is still found.
    wchar_t c = L'?';
    ::MultiByteToWideChar(CP_ACP, 0, utf8.data() + i, 1, &c, 1);
    out += c;
    ++i;
  }
  return out;
}

std::string WideToCodePage(std::wstring_view wide, unsigned codePage) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const unsigned u = static_cast<unsigned short>(wide[i]);
    const bool pair =
        IsHighSurrogate(u) && i + 1 < wide.size() && IsLowSurrogate(static_cast<unsigned short>(wide[i + 1]));
    // UTF-8 must branch off here: WideCharToMultiByte fails for it when given WC_NO_BEST_FIT_CHARS
    // or a place to report the default character.
    if (codePage == CP_UTF8) {
      // Windows 10 lets UTF-8 be the ANSI code page: only a lone surrogate lacks a spelling.
      if (pair) {
        out += WideToUtf8(wide.substr(i, 2));
        ++i;
      } else {
        out += IsHighSurrogate(u) || IsLowSurrogate(u) ? std::string("?") : WideToUtf8(wide.substr(i, 1));
      }
      continue;
    }
    if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      // No 8-bit code page holds a character beyond the first 65,536.
      if (pair) ++i;
      out += '?';
      continue;
    }
    char bytes[8];
    BOOL defaulted = FALSE;
    // One unit goes in per call, so `defaulted` speaks of this character alone. The result may be
    // more than one byte in a double-byte code page.
    const int n =
        ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &wide[i], 1, bytes, sizeof bytes, nullptr, &defaulted);
    if (n <= 0 || defaulted) {
      out += '?';
    } else {
      out.append(bytes, static_cast<std::size_t>(n));
    }
  }
  return out;
}

// The check covers the whole text: one byte that fits no sequence leaves all of it unconverted.
// Utf8ToWide's byte-by-byte fallback is therefore never reached from here.
std::string Utf8ToAnsi(std::string_view utf8) {
  // The program's own texts in code page 1251 (the help lines of the
  // settings file) are bytes already, as on Linux.
  if (IsAscii(utf8) || !IsNameText(utf8)) return std::string(utf8);
  return WideToCodePage(Utf8ToWide(utf8), ::GetACP());
}

}  // namespace plorix
