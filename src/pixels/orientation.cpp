/*
 * Maps orientation numbers to turns and back through one table, computes the size a transform
 * leaves, and applies a turn to a bitmap. Both lookups search or index the same table, so they
 * stay inverse to each other for 1 to 8. TurnBitmap splits the matrix into an exchange of rows and
 * columns followed by mirrors, and the pixel format decides how those steps are applied.
 */
#include "pixels/orientation.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "pixels/turn.h"

namespace plorix {
namespace {

// Index 0 unused; the Orientation values 1 to 8 in the order EXIF numbers them.
const std::array<PictureTurn, 9>& UprightTurns() {
  static const std::array<PictureTurn, 9> turns = {
      PictureTurn(),
      PictureTurn(),                                           // 1 as stored
      PictureTurn::MirrorLeftRight(),                          // 2
      PictureTurn::Half(),                                     // 3
      PictureTurn::MirrorTopBottom(),                          // 4
      PictureTurn::Transposition(),                            // 5
      PictureTurn::QuarterClockwise(),                         // 6
      PictureTurn::Transposition().Then(PictureTurn::Half()),  // 7 transverse
      PictureTurn::QuarterCounterClockwise(),                  // 8
  };
  return turns;
}

// A side divided, halves rounded to even.
std::int64_t DividedSide(std::int64_t side, int divisor) {
  const std::int64_t whole = side / divisor;
  // Comparing twice the remainder with the divisor avoids fractions. With divisor 2, side 5 ties
  // on an even 2 and stays 2, while side 7 ties on an odd 3 and becomes 4.
  const std::int64_t twiceRest = 2 * (side % divisor);
  return twiceRest > divisor || (twiceRest == divisor && whole % 2 != 0) ? whole + 1 : whole;
}

}  // namespace

PictureTurn PictureTurn::ToUpright(int exifOrientation) {
  if (exifOrientation < 1 || exifOrientation > 8) return PictureTurn();
  return UprightTurns()[static_cast<std::size_t>(exifOrientation)];
}

int PictureTurn::ExifOrientation() const {
  // Starts at 1 because entry 0 is also the identity and would match first.
  for (int value = 1; value <= 8; ++value)
    if (UprightTurns()[static_cast<std::size_t>(value)] == *this) return value;
  return 1;  // not reached: the eight values are the whole group
}

PictureSize Transform::Apply(PictureSize size) const {
  if (turn.Transposes()) size = {size.height, size.width};
  return {DividedSide(size.width, divisor), DividedSide(size.height, divisor)};
}

void TurnBitmap(TBitmap& bitmap, const PictureTurn& turn) {
  if (turn.Identity()) return;
  const PictureTurn::Steps steps = turn.InSteps();
  if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
    // The mirrors act on the transposed picture, so the exchange comes first: a clockwise quarter
    // turn is a transposition, then mirrorX.
    if (steps.transpose) bitmap.Transpose();
    if (steps.mirrorX) bitmap.Reflect(true);
    if (steps.mirrorY) bitmap.Reflect(false);
    return;
  }
  if (bitmap.Empty()) return;

  const int width = steps.transpose ? bitmap.Height() : bitmap.Width();
  const int height = steps.transpose ? bitmap.Width() : bitmap.Height();
  TBitmap target;
  target.SetPixelFormat(TPixelFormat::pf8bit);
  target.SetSize(width, height);
  target.SetPalette(bitmap.Palette());
  TurnPlane({bitmap.Bits(), bitmap.Stride(), bitmap.Width(), bitmap.Height(), 1},
            AfterTransposing(steps.transpose, steps.mirrorX, steps.mirrorY), target.Bits(), target.Stride());
  // Replaced only now, since TurnPlane reads the old pixels while filling the target.
  bitmap.Assign(std::move(target));
}

}  // namespace plorix
