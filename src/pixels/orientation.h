// The eight ways a picture can lie: flips and quarter turns, as the EXIF
// Orientation tag names them and as the recorded transform carries them out.
// An element is a 2 x 2 matrix of -1, 0, 1 acting on pixel positions taken
// from the picture's centre (x to the right, y down): the pixel at p moves
// to M p. Doing a and then b is b * a.
#pragma once

#include <array>

#include "pixels/bitmap.h"

namespace plorix {

class PictureTurn {
 public:
  constexpr PictureTurn() = default;  // leaves the picture as it is

  static PictureTurn MirrorLeftRight() { return {-1, 0, 0, 1}; }
  static PictureTurn MirrorTopBottom() { return {1, 0, 0, -1}; }
  static PictureTurn Transposition() { return {0, 1, 1, 0}; }
  // Counter-clockwise on the screen, as rot_90 turns.
  static PictureTurn QuarterCounterClockwise() { return {0, 1, -1, 0}; }
  static PictureTurn QuarterClockwise() { return {0, -1, 1, 0}; }
  static PictureTurn Half() { return {-1, 0, 0, -1}; }

  // What a viewer does to the stored pixels of a file with this EXIF
  // Orientation (1 to 8) to show it upright; anything else is taken as 1.
  static PictureTurn ToUpright(int exifOrientation);
  // The Orientation value whose ToUpright is this turn.
  int ExifOrientation() const;

  // This turn, then `next`.
  PictureTurn Then(const PictureTurn& next) const;
  PictureTurn Inverse() const;

  bool Identity() const { return m_ == std::array<int, 4>{1, 0, 0, 1}; }
  // Rows and columns change places.
  bool Transposes() const { return m_[0] == 0; }
  bool operator==(const PictureTurn&) const = default;

 private:
  friend void TurnBitmap(TBitmap& bitmap, const PictureTurn& turn);
  constexpr PictureTurn(int a, int b, int c, int d) : m_{a, b, c, d} {}
  std::array<int, 4> m_{1, 0, 0, 1};  // row by row
};

// Turns the bitmap's picture. A 24-bit bitmap records the turn (nothing is
// decoded or moved now); an 8-bit one is moved at once into a new 8-bit
// bitmap with the same colour table, so a grayscale picture stays grayscale.
void TurnBitmap(TBitmap& bitmap, const PictureTurn& turn);

}  // namespace plorix
