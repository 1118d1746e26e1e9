#include "imaging/flip.h"

#include "imaging/transform.h"
#include "pixels/bitmap.h"

namespace plorix {
namespace {

PictureTurn Mirror(bool horizontal) {
  return horizontal ? PictureTurn::MirrorLeftRight() : PictureTurn::MirrorTopBottom();
}

}  // namespace

bool FlipBitmap(TBitmap* bitmap, bool horizontal) {
  if (!bitmap) return false;
  // horizontal: target (x, y) = source (W-1-x, y), each row read backwards;
  // vertical: target (x, y) = source (x, H-1-y), the rows read bottom up.
  TurnPicture(Mirror(horizontal), *bitmap);
  return true;
}

bool FlipJPG(TJPEGImage* image, bool horizontal) { return TransformJPG({Mirror(horizontal)}, image); }

}  // namespace plorix
