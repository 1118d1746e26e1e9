/*
 * Both helpers work byte by byte and return a new string, leaving their argument untouched.
 */
#include "platform/rtl_strings.h"

#include "text/ascii.h"

namespace plorix {
namespace {

// Without the cast, bytes from 0x80 up would count as blanks where char is signed.
bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsControlOrBlank(text[begin])) ++begin;
  while (end > begin && IsControlOrBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string UpperCaseAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

}  // namespace plorix
