// The one engine that turns pixels: quarter turns and the other
// transpositions of a block of 3-byte pixels, in square tiles of whole
// pixels. Both a turn laid out at once (a recorded transform laid out whole)
// and a turn read a band of rows at a time (the recorded transform, read by
// the encoder) go through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/frame_pool.h"

namespace plorix {

// A block of 3-byte pixels, rows `stride` bytes apart, lying in a
// PixelBuffer: its slack lets the turn read even the last pixel as a word.
struct PixelPlane {
  const PixelBuffer* buffer = nullptr;
  std::size_t stride = 0;
  int width = 0;
  int height = 0;

  const std::uint8_t* Row(int y) const noexcept { return buffer->data() + stride * static_cast<std::size_t>(y); }
};

// The plane seen with rows and columns exchanged, each optionally mirrored:
// target (x, y) = base (mirrorColumns ? W-1-y : y, mirrorRows ? H-1-x : x).
// So target row y is a base column and target column x a base row; the
// target is H pixels wide and W high. A quarter turn counter-clockwise mirrors
// the columns, a clockwise one the rows.
struct Transposition {
  bool mirrorColumns = false;
  bool mirrorRows = false;
};

// Forms target rows first .. first+count-1 into rows[0] .. rows[count-1],
// each 3*H bytes (nothing beyond is written). The block is walked in tiles of
// kTurnTile x kTurnTile pixels, so that a tile's source rows and target rows
// stay in the first-level cache while it is turned.
inline constexpr int kTurnTile = 64;
void TurnRows(const PixelPlane& base, Transposition how, int first, int count, std::uint8_t* const* rows);

}  // namespace plorix
