#include "pixels/orientation.h"

#include <cstddef>
#include <cstdint>
#include <utility>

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

}  // namespace

PictureTurn PictureTurn::ToUpright(int exifOrientation) {
  if (exifOrientation < 1 || exifOrientation > 8) return PictureTurn();
  return UprightTurns()[static_cast<std::size_t>(exifOrientation)];
}

int PictureTurn::ExifOrientation() const {
  for (int value = 1; value <= 8; ++value)
    if (UprightTurns()[static_cast<std::size_t>(value)] == *this) return value;
  return 1;  // not reached: the eight values are the whole group
}

PictureTurn PictureTurn::Then(const PictureTurn& next) const {
  const std::array<int, 4>& a = next.m_;
  const std::array<int, 4>& b = m_;
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}

// The matrices are orthogonal: the inverse is the transpose.
PictureTurn PictureTurn::Inverse() const { return {m_[0], m_[2], m_[1], m_[3]}; }

void TurnBitmap(TBitmap& bitmap, const PictureTurn& turn) {
  if (turn.Identity() || bitmap.Empty()) return;
  // Any turn is a transposition or none, then mirrors: M = F * T.
  const PictureTurn mirrors = turn.Transposes() ? PictureTurn::Transposition().Then(turn) : turn;
  const bool flipX = mirrors.m_[0] < 0;
  const bool flipY = mirrors.m_[3] < 0;

  if (bitmap.PixelFormat() == TPixelFormat::pf24bit) {
    if (turn.Transposes()) bitmap.Transpose();
    if (flipX) bitmap.Reflect(true);
    if (flipY) bitmap.Reflect(false);
    return;
  }

  // Target (x, y): undo the mirrors, then the transposition.
  const int width = turn.Transposes() ? bitmap.Height() : bitmap.Width();
  const int height = turn.Transposes() ? bitmap.Width() : bitmap.Height();
  TBitmap target;
  target.SetPixelFormat(TPixelFormat::pf8bit);
  target.SetSize(width, height);
  target.SetPalette(bitmap.Palette());
  const std::uint8_t* from = bitmap.Bits();
  const std::size_t stride = bitmap.Stride();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = target.ScanLine(y);
    const int v = flipY ? height - 1 - y : y;
    for (int x = 0; x < width; ++x) {
      const int u = flipX ? width - 1 - x : x;
      const std::size_t sx = static_cast<std::size_t>(turn.Transposes() ? v : u);
      const std::size_t sy = static_cast<std::size_t>(turn.Transposes() ? u : v);
      out[x] = from[sy * stride + sx];
    }
  }
  bitmap.Assign(std::move(target));
}

}  // namespace plorix
