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

std::optional<ScaledDecode> ScaledDecodeFor(int divisor) {
  switch (divisor) {
    case 2:
    case 4:
    case 8: return ScaledDecode{divisor, false};
    case 16: return ScaledDecode{8, true};
    default: return std::nullopt;
  }
}

bool ReduceSmoothly(const Transform& transform, TJPEGImage& image) {
  const int n = transform.divisor;
  const std::optional<ScaledDecode> scaled = ScaledDecodeFor(n);
  if (!scaled || image.StoredBytes().empty()) return false;
  const int width = image.Width();
  const int height = image.Height();
  if (width <= n || height <= n) return false;
  const PictureSize out = Transform{PictureTurn(), n}.Apply({width, height});
  const int twice = scaled->halved ? 2 : 1;
  image.SetDecodeScale(
      {scaled->denominator, static_cast<int>(out.width) * twice, static_cast<int>(out.height) * twice});
  TBitmap work;
  image.AssignTo(work);
  // A grayscale decode comes out in colour, as the nearest-pixel reduction gives it.
  work.SetPixelFormat(TPixelFormat::pf24bit);
  if (!transform.turn.Identity()) TurnPicture(transform.turn, work);
  // Even sides, so the pairs are the same whichever way the picture was turned.
  if (scaled->halved) HalveBitmap(work);
  image.Assign(std::move(work));
  return true;
}

bool TransformJPG(const Transform& transform, TJPEGImage* image) {
  if (!image) return false;
  if (transform.turn.Identity() && transform.divisor != 1)
    return DownscaleJPG(image, static_cast<double>(transform.divisor));
  // A picture taken back from its decode is encoded when saved, where the
  // loaded file's bytes would be copied as they stand.
  TBitmap work;
  image->AssignTo(work);
  if (!transform.turn.Identity()) TurnPicture(transform.turn, work);
  image->Assign(std::move(work));
  return transform.divisor == 1 || DownscaleJPG(image, static_cast<double>(transform.divisor));
}

}  // namespace plorix
