// A reference kept for the tests (see whole_turn.h).
#include "support/models/whole_turn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pixels/turn.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

// How the pixels move, target (x, y) from source (W x H):
//   90 (counter-clockwise)  (x, y) <- (W-1-y, x)      a transposition, columns mirrored
//   180                     (x, y) <- (W-1-x, H-1-y)  both mirrors
//   270 (clockwise)         (x, y) <- (y, H-1-x)      a transposition, rows mirrored
// The quarter turns go through the tiled turn engine (pixels/turn.h).
constexpr Direction kCounterClockwise{true, true, false};
constexpr Direction kClockwise{true, false, true};

// The rows only: the target's padding stays zero whatever the source's holds.
void CopyUnturned(const TBitmap& source, TBitmap& target) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(source.Width());
  for (int y = 0; y < source.Height(); ++y) std::memcpy(target.ScanLine(y), source.ScanLine(y), rowBytes);
}

void TurnHalf(const TBitmap& source, TBitmap& target) {
  const int width = source.Width();
  const int height = source.Height();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = source.ScanLine(height - 1 - y) + 3 * static_cast<std::size_t>(width - 1);
    std::uint8_t* to = target.ScanLine(y);
    for (int x = 0; x < width; ++x, to += 3, from -= 3) std::memcpy(to, from, 3);
  }
}

// The engine reads its plane from a block with slack past the last pixel: the
// source's rows are copied into one of this model's own.
void TurnQuarter(const TBitmap& source, TBitmap& target, Direction how) {
  PixelBuffer block = PixelBuffer::Uninitialized(source.ByteSize());
  std::memcpy(block.data(), source.Bits(), source.ByteSize());
  const PixelPlane plane{block.data(), source.Stride(), source.Width(), source.Height()};
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(target.Height()));
  for (int y = 0; y < target.Height(); ++y) rows[static_cast<std::size_t>(y)] = target.ScanLine(y);
  TurnRows(plane, how, 0, target.Height(), rows.data());
}

}  // namespace

TBitmap Rotate90(int angle, const TBitmap& source) {
  if (source.PixelFormat() != TPixelFormat::pf24bit)
    throw EBitmapError(BitmapFault::NotTwentyFourBit, "Can Rotate90 only 24-bit bitmap");
  if (angle < 0 || angle % 90 != 0)
    throw EBitmapError(BitmapFault::InvalidAngle, "Rotate90:  Angle not positive multiple of 90 degrees");
  const int quarters = (angle / 90) % 4;
  const bool sideways = quarters % 2 == 1;

  // A source still held as a recipe is laid out in a copy of its own: the
  // source itself is only read.
  TBitmap laidOut;
  const TBitmap* from = &source;
  if (source.Deferred()) {
    laidOut.Assign(source);
    laidOut.LayOut();
    from = &laidOut;
  }

  TBitmap result;
  result.SetPixelFormat(TPixelFormat::pf24bit);
  result.SetSize(sideways ? from->Height() : from->Width(), sideways ? from->Width() : from->Height());
  if (result.Empty()) return result;
  switch (quarters) {
    case 0: CopyUnturned(*from, result); break;
    case 1: TurnQuarter(*from, result, kCounterClockwise); break;
    case 2: TurnHalf(*from, result); break;
    default: TurnQuarter(*from, result, kClockwise); break;
  }
  return result;
}

}  // namespace plorix
