#include "imaging/transform.h"

#include <utility>

#include "codec/jpeg_image.h"
#include "imaging/downscale.h"
#include "pixels/bitmap.h"
#include "runtime/exceptions.h"

namespace plorix {

void TurnPicture(const PictureTurn& turn, TBitmap& bitmap) {
  // The flips move three-byte pixels only, and take a grayscale decode into
  // colour; the turns take colour pictures only.
  if (turn.Mirrors())
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  else if (bitmap.PixelFormat() != TPixelFormat::pf24bit)
    throw EBitmapError(BitmapFault::NotTwentyFourBit, "Can Rotate90 only 24-bit bitmap");
  // Recorded, not carried out: whoever reads the rows next (the encoder, a
  // band at a time) reads them turned, and the tiled engine forms a turned
  // band from neighbouring source columns.
  TurnBitmap(bitmap, turn);
}

bool TransformJPG(const Transform& transform, TJPEGImage* image) {
  if (!image) return false;
  if (!transform.turn.Identity()) {
    TBitmap work;
    image->AssignTo(work);
    TurnPicture(transform.turn, work);
    image->Assign(std::move(work));
  }
  return transform.divisor == 1 || DownscaleJPG(image, static_cast<double>(transform.divisor));
}

}  // namespace plorix
