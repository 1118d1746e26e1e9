// Names on standard error with their control characters spelled out: what is
// escaped, and that every other byte stands as it was.
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

namespace plorix {
namespace {

TEST(EscapeControls, ControlsAreSpelledOutAndEverythingElseStands) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"plain.jpg", "plain.jpg"},
      {"", ""},
      // A forged event line and a terminal title set through OSC ... BEL.
      {"x\nplorix: b.jpg: converted fine\x1b]0;PWNED\x07.jpg",
       "x\\nplorix: b.jpg: converted fine\\x1b]0;PWNED\\x07.jpg"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // C1 in UTF-8 (U+0080, U+009B CSI, U+009F) is escaped byte by byte;
      // U+00A0 and the letters past it are not controls.
      {"a\xC2\x80"
       "b\xC2\x9B"
       "c\xC2\x9F"
       "d\xC2\xA0"
       "e",
       "a\\xc2\\x80b\\xc2\\x9bc\\xc2\\x9fd\xC2\xA0"
       "e"},
      // A lone byte 0x80 to 0x9F is C1 to an 8-bit terminal; other bytes
      // outside UTF-8 (a name in code page 1251) stand as they are.
      {"\x9B"
       "31m\xD4\xEE\xF2\xEE.jpg",
       "\\x9b31m\xD4\xEE\xF2\xEE.jpg"},
      // Well-formed UTF-8 whose later bytes fall in 0x80 to 0x9F stays.
      {"\xD0\x9F\xD1\x80\xD0\xB8.jpg \xE2\x80\x9C"
       "q\xE2\x80\x9D",
       "\xD0\x9F\xD1\x80\xD0\xB8.jpg \xE2\x80\x9C"
       "q\xE2\x80\x9D"},
      // A backslash stands: Windows paths read as they are.
      {"C:\\photos\\new.jpg", "C:\\photos\\new.jpg"},
      // A C1 lead byte cut off by the end of the name.
      {"end\xC2", "end\xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.name), c.shown) << testing::PrintToString(c.name);
}

}  // namespace
}  // namespace plorix
