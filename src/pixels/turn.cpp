#include "pixels/turn.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace plorix {
namespace {

// Moves a pixel as one word: the fourth byte lands on the first byte of the
// next pixel of the target row, which is written after it.
inline void MoveWord(std::uint8_t* to, const std::uint8_t* from) noexcept {
  std::uint32_t word;
  std::memcpy(&word, from, 4);
  std::memcpy(to, &word, 4);
}

// One tile: target columns tx0 .. tx1-1 of `n` target rows. Target column tx
// reads base row by(tx), `n` pixels from `column` on, `step` bytes apart;
// target row k takes the k-th of them. Words for every column but the last
// of the whole row, whose fourth byte would fall outside it.
template <int kStep>
void Tile(const PixelPlane& base, bool mirrorRows, std::size_t column, int tx0, int tx1, bool rowEnd, int n,
          std::uint8_t* const* rows) {
  const int words = rowEnd ? tx1 - 1 : tx1;
  for (int tx = tx0; tx < words; ++tx) {
    const std::uint8_t* s = base.Row(mirrorRows ? base.height - 1 - tx : tx) + column;
    const std::size_t at = 3 * static_cast<std::size_t>(tx);
    for (int k = 0; k < n; ++k) MoveWord(rows[k] + at, s + kStep * k);
  }
  if (rowEnd) {
    const int tx = tx1 - 1;
    const std::uint8_t* s = base.Row(mirrorRows ? base.height - 1 - tx : tx) + column;
    const std::size_t at = 3 * static_cast<std::size_t>(tx);
    for (int k = 0; k < n; ++k) std::memcpy(rows[k] + at, s + kStep * k, 3);
  }
}

}  // namespace

void TurnRows(const PixelPlane& base, Transposition how, int first, int count, std::uint8_t* const* rows) {
  assert(base.buffer && base.stride >= 3 * static_cast<std::size_t>(base.width));
  assert(base.height == 0 ||
         base.stride * static_cast<std::size_t>(base.height - 1) + 3 * static_cast<std::size_t>(base.width) <=
             base.buffer->size());
  assert(first >= 0 && count >= 0 && first + count <= base.width);
  const int targetWidth = base.height;
  for (int ty0 = first; ty0 < first + count; ty0 += kTurnTile) {
    const int n = std::min(kTurnTile, first + count - ty0);
    std::uint8_t* const* band = rows + (ty0 - first);
    // Target row ty0 + k is base column bx0 -/+ k.
    const int bx0 = how.mirrorColumns ? base.width - 1 - ty0 : ty0;
    const std::size_t column = 3 * static_cast<std::size_t>(bx0);
    for (int tx0 = 0; tx0 < targetWidth; tx0 += kTurnTile) {
      const int tx1 = std::min(tx0 + kTurnTile, targetWidth);
      if (how.mirrorColumns)
        Tile<-3>(base, how.mirrorRows, column, tx0, tx1, tx1 == targetWidth, n, band);
      else
        Tile<3>(base, how.mirrorRows, column, tx0, tx1, tx1 == targetWidth, n, band);
    }
  }
}

}  // namespace plorix
