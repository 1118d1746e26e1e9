/*
 * Checks how a bitmap lays out, converts and hands over its pixels. Rows are padded to four bytes,
 * 8-bit indices become 24-bit pixels through the colour table, and assignment either copies the
 * buffer or takes it over. The tests write and read pixels through scan lines.
 */
#include "pixels/bitmap.h"

#include <gtest/gtest.h>

namespace plorix {
namespace {

TEST(Bitmap, StrideIsRowPaddedToFourBytes) {
  struct Case {
    int width;
    TPixelFormat format;
    std::size_t stride;
  };
  // Five 24-bit pixels take 15 bytes and pad to 16; five 8-bit ones pad to 8.
  for (const Case& c :
       {Case{1, TPixelFormat::pf24bit, 4}, Case{4, TPixelFormat::pf24bit, 12}, Case{5, TPixelFormat::pf24bit, 16},
        Case{3, TPixelFormat::pf8bit, 4}, Case{4, TPixelFormat::pf8bit, 4}, Case{5, TPixelFormat::pf8bit, 8}}) {
    EXPECT_EQ(TBitmap::StrideFor(c.width, c.format), c.stride) << c.width;
  }
}

TEST(Bitmap, EightToTwentyFourBitsUsesTheColourTableExactly) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(3, 2);
  b.SetPalette({{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>((x + y) % 3);
  b.SetPixelFormat(TPixelFormat::pf24bit);
  ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const int i = (x + y) % 3;
      const std::uint8_t* p = b.ScanLine(y) + 3 * x;
      EXPECT_EQ(p[0], 10 + 30 * i);
      EXPECT_EQ(p[1], 20 + 30 * i);
      EXPECT_EQ(p[2], 30 + 30 * i);
    }
  // Three pixels fill bytes 0 to 8 of a 12-byte row, so byte 9 is the first padding byte.
  EXPECT_EQ(b.ScanLine(0)[9], 0) << "padding stays zero";
}

TEST(Bitmap, AssignCopiesOrMoves) {
  TBitmap a;
  a.SetSize(2, 2);
  a.ScanLine(1)[3] = 7;
  TBitmap copy;
  copy.Assign(a);
  copy.ScanLine(1)[3] = 9;
  EXPECT_EQ(a.ScanLine(1)[3], 7);
  TBitmap moved;
  const std::uint8_t* bits = a.Bits();
  moved.Assign(std::move(a));
  // The same address shows that the buffer itself changed hands.
  EXPECT_EQ(moved.Bits(), bits);
  EXPECT_TRUE(a.Empty());
}

}  // namespace
}  // namespace plorix
