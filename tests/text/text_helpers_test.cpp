/*
 * Pins down the text helpers by tables of input and expected result: trims, strips by character
 * set, integer readers and a byte-for-byte character conversion. Functions that nearly agree are
 * run over the same rows, so a change that makes one behave like its neighbour fails here. Most
 * checks print the input, since a loop's line number alone would not tell which row failed.
 */
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace plorix {
namespace {

// The three trims side by side: where they part is the point of having three.
TEST(TextHelpers, EachTrimStripsItsOwnBytes) {
  struct Case {
    std::string in, spaces, spacesAndTabs, controlsAndSpaces;
  };
  // The control-character row gives its length, 14, because a plain literal would end at its NUL.
  // TrimSpacesAndTabs takes only the first tab from it, leaving 13 bytes: the carriage return
  // stops it on the left and the NUL on the right. The DEL rows are split in two literals because
  // the letter a would otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {" a b ", "a b", "a b", "a b"},
      {"  a b  ", "a b", "a b", "a b"},
      {"   ", "", "", ""},
      {" a\t", "a\t", "a", "a"},
      {"\ta ", "\ta", "a", "a"},
      {"\ta\t", "\ta\t", "a", "a"},
      {" \t ", "\t", "", ""},
      {"\r\na\r\n", "\r\na\r\n", "\r\na\r\n", "a"},
      {std::string("\t\r\n \x01rot_90\x1f \0", 14), std::string("\t\r\n \x01rot_90\x1f \0", 14),
       std::string("\r\n \x01rot_90\x1f \0", 13), "rot_90"},
      {"\x7f"
       "a\xa0",
       "\x7f"
       "a\xa0",
       "\x7f"
       "a\xa0",
       "\x7f"
       "a\xa0"},  // DEL and NBSP stay
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // TrimSpaces edits its argument, so it gets a copy and the row stays intact for the other
    // trims.
    std::string spaces = c.in;
    TrimSpaces(spaces);
    EXPECT_EQ(spaces, c.spaces) << '"' << c.in << '"';
    EXPECT_EQ(TrimSpacesAndTabs(c.in), c.spacesAndTabs) << '"' << c.in << '"';
    EXPECT_EQ(TrimControlsAndSpaces(c.in), c.controlsAndSpaces) << '"' << c.in << '"';
    EXPECT_EQ(Trim(c.in), c.controlsAndSpaces) << '"' << c.in << '"';
  }
}

TEST(TextHelpers, MaskQuoteCharsHoldsExactlyBlankAndBothQuotes) {
  const CharSet set = MaskQuoteChars();
  // The count together with the three hits below rules out a fourth member.
  EXPECT_EQ(set.count(), 3u);
  EXPECT_TRUE(set.test(0x20));
  EXPECT_TRUE(set.test(0x22));
  EXPECT_TRUE(set.test(0x27));
}

TEST(TextHelpers, StripCharsCopyWithMaskQuotes) {
  struct Case {
    std::string in, out;
  };
  // Stripping stops at the first character outside the set: in the last row the closing quote
  // goes, but the tab before it stays, and inner quotes are untouched.
  for (const Case& c : {Case{"'*.jpg'", "*.jpg"}, Case{"\" '*.jpg' \"", "*.jpg"}, Case{" ' \" '' ", ""},
                        Case{"a'b\"c", "a'b\"c"}, Case{"\t*.jpg'", "\t*.jpg"}, Case{"'*.jpg\t'", "*.jpg\t"}}) {
    EXPECT_EQ(StripCharsCopy(MaskQuoteChars(), c.in), c.out) << c.in;
  }
  CharSet digits;
  for (char d = '0'; d <= '9'; ++d) digits.set(static_cast<unsigned char>(d));
  std::string left = "12ab34", right = "12ab34";
  StripCharsLeft(digits, left);
  StripCharsRight(digits, right);
  EXPECT_EQ(left, "ab34");
  EXPECT_EQ(right, "12ab");
}

TEST(TextHelpers, ParseIntDef) {
  struct Case {
    std::string text;
    std::int32_t value;
  };
  // Decimal must fit the signed range, while hex may fill all 32 bits and is read as a bit
  // pattern, so $FFFFFFFF is -1. Leading zeros do not count against the width: $000000001 is 1,
  // but $100000000 needs 33 bits and gives the default.
  const Case cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"012", 12},
      {"  85 ", 85},
      {"$1F", 31},
      {"x1F", 31},
      {"X1f", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$0", 0},
      {"-$1F", 0},
      {"+$1F", 0},
      {"1.5", 0},
      {"12abc", 0},
      {"1 2", 0},
      {"85%", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000001", 1},
      {"$100000000", 0},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"0x", 0},
      {"x", 0},
      {"", 0},
      {"   ", 0},
      {"\t5", 0},
      {"5\t", 0},
      {"99999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntDef(c.text, 0), c.value) << '"' << c.text << '"';
  // A default other than 0 tells a refusal from a parsed zero, which the table cannot do.
  EXPECT_EQ(ParseIntDef("abc", 70), 70);
  EXPECT_EQ(ParseIntDef("$55", 70), 85);
}

// The integer readers side by side: what each accepts where they part.
// -1 stands for "refused" (the default handed in, or false).
TEST(TextHelpers, EachIntegerReaderAcceptsItsOwnTexts) {
  struct Case {
    std::string text;
    // 64 bits wide, because the digits column holds values beyond the 32-bit range.
    std::int64_t exact, def, afterLeadingSpaces, digits;
  };
  const Case cases[] = {
      {"12", 12, 12, 12, 12},
      {"012", 12, 12, 12, 12},
      {" 12", -1, 12, 12, -1},
      {"12 ", -1, 12, -1, -1},
      {"\t12", -1, -1, -1, -1},
      {"+12", 12, 12, 12, -1},
      {"-12", -12, -12, -12, -1},
      {"$1F", 31, 31, 31, -1},
      {"0x1F", 31, 31, 31, -1},
      {" 0x1F", -1, 31, 31, -1},
      {"2147483648", -1, -1, -1, 2147483648},
      {"99999999999999999999", -1, -1, -1, 4294967296},  // digits read up to their ceiling
      {"", -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseIntExact(c.text, value) ? value : -1, c.exact) << '"' << c.text << '"';
    EXPECT_EQ(ParseIntDef(c.text, -1), c.def) << '"' << c.text << '"';
    EXPECT_EQ(ParseIntAfterLeadingSpaces(c.text, -1), c.afterLeadingSpaces) << '"' << c.text << '"';
    std::uint64_t digits = 0;
    EXPECT_EQ(ParseDecimalDigits(c.text, 4294967296, &digits) ? static_cast<std::int64_t>(digits) : -1, c.digits)
        << '"' << c.text << '"';
  }
  std::uint64_t digits = 0;
  // A value above the ceiling is still accepted and comes back as the ceiling.
  ASSERT_TRUE(ParseDecimalDigits("12345", 100, &digits));
  EXPECT_EQ(digits, 100u);
  // One past the largest 64-bit value, where unchecked arithmetic would wrap to 0.
  ASSERT_TRUE(ParseDecimalDigits("18446744073709551616", UINT64_MAX, &digits));  // 2^64
  EXPECT_EQ(digits, UINT64_MAX);
}

TEST(TextHelpers, WinToDosCharMovesExactlyTheSixtyFourLetters) {
  struct Case {
    unsigned in, out;
  };
  // 0xC0 to 0xEF move down by 0x40 and 0xF0 to 0xFF by 0x10, 48 and 16 letters; the rows sit on
  // the edges of both runs.
  for (const Case& c :
       {Case{0xC0, 0x80}, Case{0xDF, 0x9F}, Case{0xE0, 0xA0}, Case{0xEF, 0xAF}, Case{0xF0, 0xE0}, Case{0xFF, 0xEF},
        Case{0xA8, 0xA8}, Case{0xB8, 0xB8}, Case{0x41, 0x41}, Case{0x00, 0x00}, Case{0xBF, 0xBF}}) {
    char ch = static_cast<char>(c.in);
    WinToDosChar(ch);
    // Where char is signed, 0x80 would otherwise compare as a negative number.
    EXPECT_EQ(static_cast<unsigned char>(ch), c.out) << std::hex << c.in;
  }
  int moved = 0;
  std::string all;
  for (unsigned b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string converted = WinToDos(all);
  // Every byte, the NUL byte included, comes out as the character function
  // makes it.
  ASSERT_EQ(converted.size(), all.size());
  for (unsigned b = 0; b < 256; ++b) {
    char ch = all[b];
    WinToDosChar(ch);
    EXPECT_EQ(converted[b], ch) << std::hex << b;
    moved += converted[b] != all[b];
  }
  EXPECT_EQ(moved, 64);
  std::string inPlace = all;
  WinToDosInPlace(inPlace);
  EXPECT_EQ(inPlace, converted);
}

}  // namespace
}  // namespace plorix
