// The text helpers against independent readings of their rules: the trims
// and strips, the tolerant integer parse and the 1251 -> 866 conversion.
// Input: the default for the parse (four bytes from the end), a character set
// (eight bytes from the end), then the text.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "property_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include "runtime/rtl_strings.h"
#include "text/text_helpers.h"

namespace {

std::string Strip(const std::string& text, const plorix::CharSet& set, bool left, bool right) {
  std::size_t b = 0, e = text.size();
  if (right)
    while (e > 0 && set.test(static_cast<unsigned char>(text[e - 1]))) --e;
  if (left)
    while (b < e && set.test(static_cast<unsigned char>(text[b]))) ++b;
  return text.substr(b, e - b);
}

bool AllDigits(const std::string& s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool dec = c >= '0' && c <= '9';
    const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!(dec || (base == 16 && hex))) return false;
  }
  return true;
}

// The parse as its rules read: the whole trimmed text is one decimal or one
// hexadecimal number of the admitted forms, within range; otherwise `def`.
std::int32_t ReferenceParse(const std::string& text, std::int32_t def) {
  plorix::CharSet space;
  space.set(' ');
  const std::string s = Strip(text, space, true, true);
  for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
    const std::string p = prefix;
    if (s.compare(0, p.size(), p) != 0) continue;
    std::string digits = s.substr(p.size());
    // "0x" is taken only when what follows is hexadecimal; "x..." then is no number either.
    if (!AllDigits(digits, 16)) return def;
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    if (digits.size() > 8) return def;
    std::uint32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return static_cast<std::int32_t>(value);
  }
  std::string digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (!AllDigits(digits, 10)) return def;
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > 10) return def;
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return def;
  return static_cast<std::int32_t>(value);
}

unsigned char ReferenceDos(unsigned char b) {
  if (b >= 0xC0 && b <= 0xDF) return static_cast<unsigned char>(b - 0x40);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<unsigned char>(b - 0x40);
  if (b >= 0xF0) return static_cast<unsigned char>(b - 0x10);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::int32_t def = fdp.ConsumeIntegral<std::int32_t>();
  const std::uint64_t setBits = fdp.ConsumeIntegral<std::uint64_t>();
  const std::string text = fdp.ConsumeRemainingBytesAsString();

  // A set of up to eight byte values, some of them often the interesting ones.
  plorix::CharSet set;
  for (int i = 0; i < 8; ++i) {
    const unsigned b = static_cast<unsigned>(setBits >> (8 * i)) & 0xFF;
    if (b != 0) set.set(b < 4 ? " \"'\t"[b] & 0xFF : b);
  }
  plorix::CharSet space;
  space.set(' ');

  CHECK(plorix::ParseIntDef(text, def) == ReferenceParse(text, def));

  std::string s = text;
  plorix::TrimSpaces(s);
  CHECK(s == Strip(text, space, true, true));
  s = text;
  plorix::StripChars(set, s);
  CHECK(s == Strip(text, set, true, true));
  s = text;
  plorix::StripCharsLeft(set, s);
  CHECK(s == Strip(text, set, true, false));
  s = text;
  plorix::StripCharsRight(set, s);
  CHECK(s == Strip(text, set, false, true));
  const std::string argument = text;
  CHECK(plorix::StripCharsCopy(set, argument) == Strip(text, set, true, true));
  CHECK(argument == text);
  CHECK(plorix::StripCharsCopy(plorix::MaskQuoteChars(), text) ==
        Strip(text, plorix::CharSet().set(' ').set('"').set('\''), true, true));

  plorix::CharSet control;
  for (int b = 0; b <= 0x20; ++b) control.set(static_cast<std::size_t>(b));
  CHECK(plorix::Trim(text) == Strip(text, control, true, true));
  const std::string upper = plorix::UpperCaseAscii(text);
  CHECK(upper.size() == text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    CHECK(upper[i] == (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c));
  }

  const std::string dos = plorix::WinToDos(text);
  CHECK(dos.size() == text.size());
  s = text;
  plorix::WinToDosInPlace(s);
  CHECK(s == dos);
  for (std::size_t i = 0; i < text.size(); ++i) {
    CHECK(static_cast<unsigned char>(dos[i]) == ReferenceDos(static_cast<unsigned char>(text[i])));
    char c = text[i];
    plorix::WinToDosChar(c);
    CHECK(c == dos[i]);
  }
  return 0;
}
