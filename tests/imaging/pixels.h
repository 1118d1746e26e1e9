// Small bitmaps whose pixels tell where they came from, and the operation
// table's transforms, for the transform tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/operations.h"
#include "pixels/bitmap.h"

namespace plorix::test {

using Pixel = std::array<std::uint8_t, 3>;  // blue, green, red

// The bitmap's pixels laid out: the bitmap itself, or a laid-out copy of its
// recipe in `scratch` (reading never lays out the bitmap it reads).
inline const TBitmap& LaidOut(const TBitmap& b, TBitmap& scratch) {
  if (!b.Deferred()) return b;
  scratch.Assign(b);
  scratch.LayOut();
  return scratch;
}

// Lays the pixels out first.
inline Pixel PixelAt(TBitmap& b, int x, int y) {
  const std::uint8_t* p = b.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

// Requires pixels laid out.
inline Pixel PixelAt(const TBitmap& b, int x, int y) {
  const std::uint8_t* p = b.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

inline void SetPixel(TBitmap& b, int x, int y, Pixel v) {
  std::uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = v[0];
  p[1] = v[1];
  p[2] = v[2];
}

// The label of source pixel (x, y): no two pixels of an image under 256 x 256
// share one, and a blue/red exchange would show.
inline Pixel Label(int x, int y) {
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
          static_cast<std::uint8_t>(0xA5 ^ (x * 7 + y * 13))};
}

inline TBitmap Labelled(int width, int height) {
  TBitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetPixel(b, x, y, Label(x, y));
  return b;
}

// Rows of letters, one letter per pixel ('A' -> {'A', 'A', 'A'+1}).
inline TBitmap FromRows(const std::vector<std::string>& rows) {
  TBitmap b;
  b.SetSize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const auto c = static_cast<std::uint8_t>(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
      SetPixel(b, x, y, {c, c, static_cast<std::uint8_t>(c + 1)});
    }
  return b;
}

inline std::vector<std::string> ToRows(const TBitmap& bitmap) {
  TBitmap scratch;
  const TBitmap& b = LaidOut(bitmap, scratch);
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string row;
    for (int x = 0; x < b.Width(); ++x) {
      const Pixel p = PixelAt(b, x, y);
      row += p[0] == p[1] && p[2] == p[0] + 1 ? static_cast<char>(p[0]) : '#';
    }
    rows.push_back(row);
  }
  return rows;
}

// The 6 x 5 letter F, red on blue: no symmetry of any kind, odd height.
inline TBitmap LetterF() { return FromRows({"RRRRRB", "RBBBBB", "RRRRBB", "RBBBBB", "RBBBBB"}); }

inline bool SamePixels(const TBitmap& first, const TBitmap& second) {
  TBitmap scratchA, scratchB;
  const TBitmap& a = LaidOut(first, scratchA);
  const TBitmap& b = LaidOut(second, scratchB);
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) return false;
  return true;
}

// True when every row's padding bytes are zero (nothing written past a row).
inline bool PaddingClear(const TBitmap& bitmap) {
  TBitmap scratch;
  const TBitmap& b = LaidOut(bitmap, scratch);
  const std::size_t used = 3 * static_cast<std::size_t>(b.Width());
  for (int y = 0; y < b.Height(); ++y)
    for (std::size_t i = used; i < b.Stride(); ++i)
      if (b.ScanLine(y)[i] != 0) return false;
  return true;
}

// An 8-bit bitmap whose pixel (x, y) holds index (x + 2y) % entries, with a
// gray table of `entries` levels.
inline TBitmap GrayIndexed(int width, int height, int entries = 236) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(width, height);
  std::vector<TColorEntry> table;
  for (int i = 0; i < entries; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 255 / (entries - 1));
    table.push_back({v, v, v, 0});
  }
  b.SetPalette(table);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>((x + 2 * y) % entries);
  return b;
}

// The transform the operation table holds for the code, as the user types
// it or as the table spells it.
inline Transform OperationTransform(const std::string& code) {
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const OperationInfo* op = FindOperation(upper);
  EXPECT_NE(op, nullptr) << code;
  return op ? op->transform : Transform();
}

}  // namespace plorix::test
