#include "imaging/rotate.h"

#include <utility>

#include "codec/jpeg_image.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

bool AngleAdmitted(int angle) { return angle == 0 || angle == 90 || angle == 180 || angle == 270; }

void RequireTwentyFourBits(const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit)
    throw EBitmapError(BitmapFault::NotTwentyFourBit, "Can Rotate90 only 24-bit bitmap");
}

}  // namespace

bool RotateBitmap(int angle, TBitmap* bitmap) {
  if (!AngleAdmitted(angle) || !bitmap) return false;
  // The pixels of a whole turned copy, without a second image:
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
