#include "imaging/flip.h"

#include <utility>

#include "codec/jpeg_image.h"
#include "pixels/bitmap.h"

namespace plorix {
bool FlipBitmap(TBitmap* bitmap, bool horizontal) {
  if (!bitmap) return false;
  // A grayscale decode is 8-bit; the flips move three-byte pixels only.
  bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  // How the pixels move (W x H):
  //   horizontal  target (x, y) = source (W-1-x, y)   each row read backwards
  //   vertical    target (x, y) = source (x, H-1-y)   the rows read bottom up
  // The mirror is recorded, not carried out: whoever reads the rows next
  // (the encoder, a band at a time) reads them mirrored, and a decode still
  // to come never has to be laid out whole for a horizontal flip.
  bitmap->Reflect(horizontal);
  return true;
}

bool FlipJPG(TJPEGImage* image, bool horizontal) {
  if (!image) return false;
  TBitmap work;
  image->AssignTo(work);
  if (!FlipBitmap(&work, horizontal)) return false;
  image->Assign(std::move(work));
  return true;
}

}  // namespace plorix
