// A reference kept for the tests, fuzzers and benchmarks, never part of the
// program: a bitmap turned into a new one, laid out at once. The program
// only records a turn and lets the encoder read it band by band
// (imaging/transform.h, TurnPicture); its pixels are held to this. Also the
// turn of a number of quarters, the way Rotate90's angles count.
#pragma once

#include "pixels/bitmap.h"
#include "pixels/orientation.h"

namespace plorix {

// `quarters` quarter turns counter-clockwise (clockwise when negative), as
// the angles of Rotate90 count them.
constexpr PictureTurn CounterClockwiseQuarters(int quarters) {
  PictureTurn turn;
  for (int i = 0; i < (quarters % 4 + 4) % 4; ++i) turn = turn.Then(PictureTurn::QuarterCounterClockwise());
  return turn;
}

// A new bitmap holding the source turned counter-clockwise by `angle` (a
// non-negative multiple of 90; 360 and beyond wrap). The source is only
// read. EBitmapError "Can Rotate90 only 24-bit bitmap" when the source is
// not 24-bit (checked first), "Rotate90:  Angle not positive multiple of 90
// degrees" when the angle is not admitted.
TBitmap Rotate90(int angle, const TBitmap& source);

}  // namespace plorix
