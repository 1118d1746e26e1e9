// Names as JSON strings: what is escaped, and that a name of any bytes gives
// valid JSON that leads back to those bytes.
#include <gtest/gtest.h>

#include <string>

#include "text/json_text.h"

namespace plorix {
namespace {

TEST(JsonQuoted, EscapesWhatJsonRequiresAndKeepsEveryByteRecoverable) {
  struct Case {
    std::string text;
    bool wtf8;
    std::string quoted;
  };
  const Case cases[] = {
      {"", false, "\"\""},
      {"photos/a b.jpg", false, "\"photos/a b.jpg\""},
      {"say \"hi\"\\C:\\x", false, R"("say \"hi\"\\C:\\x")"},
      {std::string("\n\t\r\b\f\0\x01\x1f\x7f", 9), false, R"("\n\t\r\b\f\u0000\u0001\u001f\u007f")"},
      // Well-formed UTF-8 stands, four-byte characters too.
      {"\xD0\x9F\xD1\x80\xD0\xB8 caf\xC3\xA9 \xF0\x9F\x93\xB7.jpg", false,
       "\"\xD0\x9F\xD1\x80\xD0\xB8 caf\xC3\xA9 \xF0\x9F\x93\xB7.jpg\""},
      // Bytes of no UTF-8 (a POSIX name in code page 1251, a cut sequence,
      // an overlong form): each its own \udcXX.
      {"\xD4\xEE\xF2\xEE.jpg", false, R"("\udcd4\udcee\udcf2\udcee.jpg")"},
      {"a\xE2\x82", false, R"("a\udce2\udc82")"},
      {"\xC0\xAF", false, R"("\udcc0\udcaf")"},
      // A surrogate's three bytes: bytes on POSIX, the lone surrogate a
      // Windows name holds where the names are WTF-8.
      {"x\xED\xA0\x80y", false, R"("x\udced\udca0\udc80y")"},
      {"x\xED\xA0\x80y\xED\xBF\xBF", true, R"("x\ud800y\udfff")"},
      {"\xFF", true, R"("\udcff")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(JsonQuoted(c.text, c.wtf8), c.quoted);
  }
}

}  // namespace
}  // namespace plorix
