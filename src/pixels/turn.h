// The one engine that moves pixels for a turn, in any of the eight
// directions: the 3-byte pixels of a photo's frame and of an EXIF strip
// thumbnail, and the 1-byte pixels of an 8-bit plane. Where rows and columns
// change places it walks square tiles of whole pixels. A frame's turn laid out
// at once (a recorded transform laid out whole), a frame's turn read a band of
// rows at a time (the recorded transform, read by the encoder), an 8-bit
// bitmap's turn and a strip thumbnail's turn all go through it. Only a frame's
// turns that keep rows as rows (the mirrors and the half turn) are made where
// its rows are read (pixels/rows.cpp), a row at a time as they are decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/frame_pool.h"

namespace plorix {

// A block of pixels of `pixelBytes` bytes each (3, or 1 for an 8-bit plane),
// rows `stride` bytes apart. A 3-byte pixel is read as one 4-byte word, so a
// block of them must stay readable PixelBuffer::kSlack bytes past its last
// pixel (as a PixelBuffer's is).
struct PixelPlane {
  const std::uint8_t* bits = nullptr;
  std::size_t stride = 0;
  int width = 0;
  int height = 0;
  int pixelBytes = 3;

  const std::uint8_t* Row(int y) const noexcept { return bits + stride * static_cast<std::size_t>(y); }
};

// Which way the pixels go: the base read with its columns mirrored (x right
// to left) and its rows mirrored (y bottom up), then, with `transpose`, rows
// and columns exchanged. So target (x, y) = base (bx, by) with
//   (c, r) = transpose ? (y, x) : (x, y),
//   bx = mirrorColumns ? W-1-c : c,  by = mirrorRows ? H-1-r : r,
// and a transposed target is H pixels wide and W high. A quarter turn
// counter-clockwise mirrors the columns, a clockwise one the rows.
struct Direction {
  bool transpose = false;
  bool mirrorColumns = false;
  bool mirrorRows = false;
};

// The direction of a turn given the other way round, as PictureTurn::Steps
// gives it: rows and columns exchanged or not, then the result's columns and
// its rows mirrored. After a transposition the result's columns are the
// base's rows.
constexpr Direction AfterTransposing(bool transpose, bool mirrorX, bool mirrorY) {
  return transpose ? Direction{true, mirrorY, mirrorX} : Direction{false, mirrorX, mirrorY};
}

// Forms target rows first .. first+count-1 into rows[0] .. rows[count-1],
// each as many pixels as the target is wide (nothing beyond is written). A
// transposition walks the block in tiles of kTurnTile x kTurnTile pixels, so
// that a tile's source rows and target rows stay in the first-level cache
// while it is turned.
inline constexpr int kTurnTile = 64;
void TurnRows(const PixelPlane& base, Direction how, int first, int count, std::uint8_t* const* rows);

// The whole target into `target`, rows `targetStride` bytes apart.
void TurnPlane(const PixelPlane& base, Direction how, std::uint8_t* target, std::size_t targetStride);

}  // namespace plorix
