#include "imaging/rotate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/jpeg_image.h"
#include "platform/exceptions.h"

namespace plorix {
namespace {

// A quarter turn reads the source down its columns. Walking a whole column
// touches one cache line per row and evicts them before their neighbours are
// needed, so the copy goes tile by tile; the tile's source rows stay cached.
constexpr int kTile = 32;

bool AngleAdmitted(int angle) { return angle == 0 || angle == 90 || angle == 180 || angle == 270; }

inline void CopyPixel(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 3); }

void CopyUnturned(const TBitmap& source, TBitmap& target) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(source.Width());
  for (int y = 0; y < source.Height(); ++y) std::memcpy(target.ScanLine(y), source.ScanLine(y), rowBytes);
}

// Target (x, y) takes source (W-1-x, H-1-y).
void TurnHalf(const TBitmap& source, TBitmap& target) {
  const int width = source.Width();
  const int height = source.Height();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = source.ScanLine(height - 1 - y) + 3 * static_cast<std::size_t>(width - 1);
    std::uint8_t* to = target.ScanLine(y);
    for (int x = 0; x < width; ++x, to += 3, from -= 3) CopyPixel(to, from);
  }
}

// Walks the target (H wide, W high) in tiles. Counter-clockwise: target
// (tx, ty) takes source (W-1-ty, tx). Clockwise: target (tx, ty) takes source
// (ty, H-1-tx).
void TurnQuarter(const TBitmap& source, TBitmap& target, bool counterClockwise) {
  const int sourceWidth = source.Width();
  const int sourceHeight = source.Height();
  const int targetWidth = sourceHeight;
  const int targetHeight = sourceWidth;
  for (int ty0 = 0; ty0 < targetHeight; ty0 += kTile) {
    const int ty1 = std::min(ty0 + kTile, targetHeight);
    for (int tx0 = 0; tx0 < targetWidth; tx0 += kTile) {
      const int tx1 = std::min(tx0 + kTile, targetWidth);
      for (int ty = ty0; ty < ty1; ++ty) {
        std::uint8_t* to = target.ScanLine(ty) + 3 * static_cast<std::size_t>(tx0);
        const std::size_t column = 3 * static_cast<std::size_t>(counterClockwise ? sourceWidth - 1 - ty : ty);
        for (int tx = tx0; tx < tx1; ++tx, to += 3) {
          const int sy = counterClockwise ? tx : sourceHeight - 1 - tx;
          CopyPixel(to, source.ScanLine(sy) + column);
        }
      }
    }
  }
}

void RequireTwentyFourBits(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) throw EBitmapError("Can Rotate90 only 24-bit bitmap");
}

}  // namespace

TBitmap Rotate90(int angle, const TBitmap& source) {
  RequireTwentyFourBits(source);
  if (angle < 0 || angle % 90 != 0) throw EBitmapError("Rotate90:  Angle not positive multiple of 90 degrees");
  const int quarters = (angle / 90) % 4;
  const bool sideways = quarters % 2 == 1;

  TBitmap result;
  result.SetPixelFormat(TPixelFormat::pf24bit);
  result.SetSize(sideways ? source.Height() : source.Width(), sideways ? source.Width() : source.Height());
  if (result.Empty()) return result;
  switch (quarters) {
    case 0: CopyUnturned(source, result); break;
    case 1: TurnQuarter(source, result, true); break;
    case 2: TurnHalf(source, result); break;
    default: TurnQuarter(source, result, false); break;
  }
  return result;
}

bool RotateBitmap(int angle, TBitmap* bitmap) {
  if (!AngleAdmitted(angle) || !bitmap) return false;
  // The same pixels as assigning Rotate90's result, without a second image:
  // the turn is recorded as a transposition and a mirror, and the pixels move
  // only when they are read (the encoder takes them in bands of rows, each a
  // band of neighbouring source columns).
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
