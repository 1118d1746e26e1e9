#include <gtest/gtest.h>

#include <string>

#include "text/ascii.h"
#include "text/utf8.h"

namespace plorix {
namespace {

TEST(Utf8, SequenceLengthsAndMalformedForms) {
  struct Case {
    std::string bytes;
    std::size_t length;  // of the sequence at position 0
  };
  const Case cases[] = {
      {"a", 1},
      {"\xD0\x96", 2},          // U+0416
      {"\xE2\x82\xAC", 3},      // U+20AC
      {"\xF0\x9F\x98\x80", 4},  // U+1F600
      {"\xC0\xAF", 0},          // overlong "/"
      {"\xE0\x80\xAF", 0},      // overlong, three bytes
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // no such lead byte
      {"\x80", 0},              // a lone continuation byte
      {"\xE2\x82", 0},          // cut off by the end
      {"\xD0\x41", 0},          // continuation missing
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8SequenceLength(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
}

TEST(Utf8, WholeTexts) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("photo \xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE.jpg"));
  EXPECT_FALSE(IsValidUtf8("\xD4\xEE\xF2\xEE.jpg"));  // the same name in code page 1251
  EXPECT_TRUE(IsAscii("plain.JPG"));
  EXPECT_FALSE(IsAscii("\xD0\xA4"));
}

TEST(AsciiCase, OnlyLatinLettersFold) {
  EXPECT_EQ(UpperAscii('a'), 'A');
  EXPECT_EQ(UpperAscii('z'), 'Z');
  EXPECT_EQ(UpperAscii('_'), '_');
  EXPECT_EQ(LowerAscii('Q'), 'q');
  EXPECT_EQ(UpperAscii('\xE0'), '\xE0');  // a Cyrillic letter in code page 1251 keeps its case
  EXPECT_TRUE(SameTextAscii("Rot_90", "ROT_90"));
  EXPECT_FALSE(SameTextAscii("\xE0", "\xC0"));
  EXPECT_FALSE(SameTextAscii("ab", "abc"));
}

}  // namespace
}  // namespace plorix
