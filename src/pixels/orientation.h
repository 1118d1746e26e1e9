// The eight ways a picture can lie: flips and quarter turns, as the EXIF
// Orientation tag names them and as the recorded transform carries them out.
// An element is a 2 x 2 matrix of -1, 0, 1 acting on pixel positions taken
// from the picture's centre (x to the right, y down): the pixel at p moves
// to M p. Doing a and then b is b * a.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pixels/bitmap.h"

namespace plorix {

class PictureTurn {
 public:
  constexpr PictureTurn() = default;  // leaves the picture as it is

  static constexpr PictureTurn MirrorLeftRight() { return {-1, 0, 0, 1}; }
  static constexpr PictureTurn MirrorTopBottom() { return {1, 0, 0, -1}; }
  static constexpr PictureTurn Transposition() { return {0, 1, 1, 0}; }
  // Counter-clockwise on the screen, as rot_90 turns.
  static constexpr PictureTurn QuarterCounterClockwise() { return {0, 1, -1, 0}; }
  static constexpr PictureTurn QuarterClockwise() { return {0, -1, 1, 0}; }
  static constexpr PictureTurn Half() { return {-1, 0, 0, -1}; }

  // What a viewer does to the stored pixels of a file with this EXIF
  // Orientation (1 to 8) to show it upright; anything else is taken as 1.
  static PictureTurn ToUpright(int exifOrientation);
  // The Orientation value whose ToUpright is this turn.
  int ExifOrientation() const;

  // This turn, then `next`.
  constexpr PictureTurn Then(const PictureTurn& next) const {
    const std::array<int, 4>& a = next.m_;
    const std::array<int, 4>& b = m_;
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
  }
  // The matrices are orthogonal: the inverse is the transpose.
  constexpr PictureTurn Inverse() const { return {m_[0], m_[2], m_[1], m_[3]}; }

  constexpr bool Identity() const { return m_ == std::array<int, 4>{1, 0, 0, 1}; }
  // Rows and columns change places.
  constexpr bool Transposes() const { return m_[0] == 0; }
  // A mirror image (a flip, alone or with a turn), not a turn of the picture.
  constexpr bool Mirrors() const { return m_[0] * m_[3] - m_[1] * m_[2] < 0; }
  bool operator==(const PictureTurn&) const = default;

  // The turn as the recorded transform does it: rows and columns exchanged
  // or not, then the columns mirrored (x read right to left) and the rows
  // mirrored (y read bottom up).
  struct Steps {
    bool transpose = false;
    bool mirrorX = false;
    bool mirrorY = false;
  };
  constexpr Steps InSteps() const {
    // Any turn is a transposition or none, then mirrors: M = F * T.
    const PictureTurn mirrors = Transposes() ? Transposition().Then(*this) : *this;
    return {Transposes(), mirrors.m_[0] < 0, mirrors.m_[3] < 0};
  }

 private:
  constexpr PictureTurn(int a, int b, int c, int d) : m_{a, b, c, d} {}
  std::array<int, 4> m_{1, 0, 0, 1};  // row by row
};

// A picture's size in pixels.
struct PictureSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// What an operation does to a picture: a flip or a turn, then both sides
// divided by `divisor` (nearest pixel, halves rounded to even; 1 keeps the
// size). The operation table holds one per operation, the EXIF Orientation
// gives one, and the file's is the two composed: everything that depends on
// the geometry (the pixels, the EXIF rewrite, the memory plan, the output
// size) reads it here.
struct Transform {
  PictureTurn turn;
  int divisor = 1;

  // This transform, then `next`: the turns compose, the divisors multiply.
  constexpr Transform Then(const Transform& next) const { return {turn.Then(next.turn), divisor * next.divisor}; }
  // The size of the picture this transform makes of one of `size`.
  PictureSize Apply(PictureSize size) const;
  bool operator==(const Transform&) const = default;
};

// What an output's picture is of its source's stored one: turned upright
// first where the run turns pictures upright (by the turn the source's EXIF
// Orientation asks for; the pixels then show upright by themselves), then
// the operation's transform. A file's route holds it, and the edit of the
// output's metadata reads the same value.
struct Turning {
  std::optional<Transform> upright;
  Transform operation;

  Transform Upright() const { return upright.value_or(Transform()); }
  Transform Whole() const { return Upright().Then(operation); }
};

// Turns the bitmap's picture. A 24-bit bitmap records the turn (nothing is
// decoded or moved now); an 8-bit one is moved at once into a new 8-bit
// bitmap with the same colour table, so a grayscale picture stays grayscale.
void TurnBitmap(TBitmap& bitmap, const PictureTurn& turn);

}  // namespace plorix
