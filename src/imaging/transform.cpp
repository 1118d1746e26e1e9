#include "imaging/transform.h"

#include <algorithm>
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

bool ReduceSmoothly(const Transform& transform, TJPEGImage& image) {
  const int n = transform.divisor;
  if (n != 2 && n != 4 && n != 8 && n != 16) return false;
  if (image.StoredBytes().empty()) return false;
  // The nearest-pixel reduction refuses these with its reason; the check is
  // the same either way round, so the stored size answers it.
  const int width = image.Width();
  const int height = image.Height();
  if (width <= n || height <= n) return false;
  const PictureSize out = Transform{PictureTurn(), n}.Apply({width, height});
  // Beyond 1/8 the library has no scale: 1/16 is the 1/8 decode at twice the
  // output's size, halved.
  const int twice = n > 8 ? 2 : 1;
  image.SetDecodeScale({std::min(n, 8), static_cast<int>(out.width) * twice, static_cast<int>(out.height) * twice});
  TBitmap work;
  image.AssignTo(work);
  // A grayscale decode comes out in colour, as the nearest-pixel reduction gives it.
  work.SetPixelFormat(TPixelFormat::pf24bit);
  if (!transform.turn.Identity()) TurnPicture(transform.turn, work);
  // Even sides, so the pairs are the same whichever way the picture was turned.
  if (twice == 2) HalveBitmap(work);
  image.Assign(std::move(work));
  return true;
}

bool TransformJPG(const Transform& transform, TJPEGImage* image, bool smooth) {
  if (!image) return false;
  if (smooth && ReduceSmoothly(transform, *image)) return true;
  if (!transform.turn.Identity()) {
    TBitmap work;
    image->AssignTo(work);
    TurnPicture(transform.turn, work);
    image->Assign(std::move(work));
  }
  return transform.divisor == 1 || DownscaleJPG(image, static_cast<double>(transform.divisor));
}

}  // namespace plorix
