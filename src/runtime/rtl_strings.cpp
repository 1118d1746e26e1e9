/*
 * Upper-cases a copy byte by byte, leaving the length and the argument unchanged.
 */
#include "runtime/rtl_strings.h"

#include "text/ascii.h"

namespace plorix {

std::string UpperCaseAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

}  // namespace plorix
