#include "pixels/turn.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

namespace plorix {
namespace {

// Moves a 3-byte pixel as one word: the fourth byte lands on the first byte
// of the next pixel of the target row, which is written after it. Other
// pixels are moved as they are.
template <int kPixel>
inline void MovePixel(std::uint8_t* to, const std::uint8_t* from) noexcept {
  if constexpr (kPixel == 3) {
    std::uint32_t word;
    std::memcpy(&word, from, 4);
    std::memcpy(to, &word, 4);
  } else {
    std::memcpy(to, from, kPixel);
  }
}

// One tile: target columns tx0 .. tx1-1 of `n` target rows. Target column tx
// reads base row by(tx), `n` pixels from `column` on, `kStep` bytes apart;
// target row k takes the k-th of them. 3-byte pixels go as words for every
// column but the last of the whole row, whose fourth byte would fall outside
// it.
template <int kPixel, int kStep>
void Tile(const PixelPlane& base, bool mirrorRows, std::size_t column, int tx0, int tx1, bool rowEnd, int n,
          std::uint8_t* const* rows) {
  constexpr bool kWords = kPixel == 3;
  const int words = kWords && rowEnd ? tx1 - 1 : tx1;
  for (int tx = tx0; tx < words; ++tx) {
    const std::uint8_t* s = base.Row(mirrorRows ? base.height - 1 - tx : tx) + column;
    const std::size_t at = kPixel * static_cast<std::size_t>(tx);
    for (int k = 0; k < n; ++k) MovePixel<kPixel>(rows[k] + at, s + kStep * k);
  }
  if (kWords && rowEnd) {
    const int tx = tx1 - 1;
    const std::uint8_t* s = base.Row(mirrorRows ? base.height - 1 - tx : tx) + column;
    const std::size_t at = kPixel * static_cast<std::size_t>(tx);
    for (int k = 0; k < n; ++k) std::memcpy(rows[k] + at, s + kStep * k, kPixel);
  }
}

template <int kPixel>
void Transpose(const PixelPlane& base, Direction how, int first, int count, std::uint8_t* const* rows) {
  const int targetWidth = base.height;
  for (int ty0 = first; ty0 < first + count; ty0 += kTurnTile) {
    const int n = std::min(kTurnTile, first + count - ty0);
    std::uint8_t* const* band = rows + (ty0 - first);
    // Target row ty0 + k is base column bx0 -/+ k.
    const int bx0 = how.mirrorColumns ? base.width - 1 - ty0 : ty0;
    const std::size_t column = kPixel * static_cast<std::size_t>(bx0);
    for (int tx0 = 0; tx0 < targetWidth; tx0 += kTurnTile) {
      const int tx1 = std::min(tx0 + kTurnTile, targetWidth);
      if (how.mirrorColumns)
        Tile<kPixel, -kPixel>(base, how.mirrorRows, column, tx0, tx1, tx1 == targetWidth, n, band);
      else
        Tile<kPixel, kPixel>(base, how.mirrorRows, column, tx0, tx1, tx1 == targetWidth, n, band);
    }
  }
}

// Rows stay rows: each target row is one base row, straight or read right to
// left.
template <int kPixel>
void Mirror(const PixelPlane& base, Direction how, int first, int count, std::uint8_t* const* rows) {
  const std::size_t rowBytes = kPixel * static_cast<std::size_t>(base.width);
  for (int k = 0; k < count; ++k) {
    const int y = first + k;
    const std::uint8_t* from = base.Row(how.mirrorRows ? base.height - 1 - y : y);
    std::uint8_t* to = rows[k];
    if (!how.mirrorColumns) {
      std::memcpy(to, from, rowBytes);
      continue;
    }
    from += rowBytes;
    for (int x = 0; x < base.width; ++x, to += kPixel) {
      from -= kPixel;
      std::memcpy(to, from, kPixel);
    }
  }
}

template <int kPixel>
void Move(const PixelPlane& base, Direction how, int first, int count, std::uint8_t* const* rows) {
  if (how.transpose)
    Transpose<kPixel>(base, how, first, count, rows);
  else
    Mirror<kPixel>(base, how, first, count, rows);
}

}  // namespace

void TurnRows(const PixelPlane& base, Direction how, int first, int count, std::uint8_t* const* rows) {
  assert(base.bits && (base.pixelBytes == 1 || base.pixelBytes == 3));
  assert(base.stride >= static_cast<std::size_t>(base.pixelBytes) * static_cast<std::size_t>(base.width));
  assert(first >= 0 && count >= 0 && first + count <= (how.transpose ? base.width : base.height));
  if (base.pixelBytes == 3)
    Move<3>(base, how, first, count, rows);
  else
    Move<1>(base, how, first, count, rows);
}

void TurnPlane(const PixelPlane& base, Direction how, std::uint8_t* target, std::size_t targetStride) {
  const int height = how.transpose ? base.width : base.height;
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = target + targetStride * static_cast<std::size_t>(y);
  TurnRows(base, how, 0, height, rows.data());
}

}  // namespace plorix
