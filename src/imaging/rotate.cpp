#include "imaging/rotate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "pixels/turn.h"
#include "platform/exceptions.h"

namespace plorix {
namespace {

bool AngleAdmitted(int angle) { return angle == 0 || angle == 90 || angle == 180 || angle == 270; }

void RequireTwentyFourBits(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) throw EBitmapError("Can Rotate90 only 24-bit bitmap");
}

// How the pixels move, target (x, y) from source (W x H):
//   90 (counter-clockwise)  (x, y) <- (W-1-y, x)      a transposition, columns mirrored
//   180                     (x, y) <- (W-1-x, H-1-y)  both mirrors
//   270 (clockwise)         (x, y) <- (y, H-1-x)      a transposition, rows mirrored
// The quarter turns go through the tiled turn engine (pixels/turn.h).
constexpr Transposition kCounterClockwise{true, false};
constexpr Transposition kClockwise{false, true};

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

void TurnQuarter(const TBitmap& source, TBitmap& target, Transposition how) {
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(target.Height()));
  for (int y = 0; y < target.Height(); ++y) rows[static_cast<std::size_t>(y)] = target.ScanLine(y);
  TurnRows(source.Plane(), how, 0, target.Height(), rows.data());
}

}  // namespace

TBitmap Rotate90(int angle, const TBitmap& source) {
  RequireTwentyFourBits(source);
  if (angle < 0 || angle % 90 != 0) throw EBitmapError("Rotate90:  Angle not positive multiple of 90 degrees");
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

bool RotateBitmap(int angle, TBitmap* bitmap) {
  if (!AngleAdmitted(angle) || !bitmap) return false;
  // The same pixels as assigning Rotate90's result, without a second image:
  // the turn is recorded as a transposition and a mirror, and the pixels move
  // only when they are read (the encoder takes them in bands of rows, which
  // the tiled engine forms tile by tile from neighbouring source columns).
  RequireTwentyFourBits(*bitmap);
  switch (angle) {
    case 90:  // target (x, y) = source (W-1-y, x)
      bitmap->Transpose();
      bitmap->Reflect(false);
      break;
    case 180:  // target (x, y) = source (W-1-x, H-1-y)
      bitmap->Reflect(true);
      bitmap->Reflect(false);
      break;
    case 270:  // target (x, y) = source (y, H-1-x)
      bitmap->Transpose();
      bitmap->Reflect(true);
      break;
    default:  // 0: an exact copy of itself
      break;
  }
  return true;
}

std::unique_ptr<TBitmap> JPGToBitmap(TJPEGImage* image) {
  if (!image) return nullptr;
  auto bitmap = std::make_unique<TBitmap>();
  image->AssignTo(*bitmap);
  return bitmap;
}

bool RotateJPG(int angle, TJPEGImage* image) {
  if (!AngleAdmitted(angle)) return false;
  std::unique_ptr<TBitmap> work = JPGToBitmap(image);
  if (!work || !RotateBitmap(angle, work.get())) return false;
  image->Assign(std::move(*work));
  return true;
}

}  // namespace plorix
