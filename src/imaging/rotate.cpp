/*
 * Rotates pictures by quarter turns: RotateJPG decodes through JPGToBitmap, turns that working
 * bitmap with RotateBitmap and assigns it back only once the turn has succeeded.
 */
#include "imaging/rotate.h"

#include <utility>

#include "codec/jpeg_image.h"
#include "imaging/transform.h"

namespace plorix {
namespace {

bool AngleAdmitted(int angle) { return angle == 0 || angle == 90 || angle == 180 || angle == 270; }

}  // namespace

bool RotateBitmap(int angle, TBitmap* bitmap) {
  if (!AngleAdmitted(angle) || !bitmap) return false;
  // The admitted angle becomes a number of quarter turns: 270 gives 3.
  TurnPicture(PictureTurn::CounterClockwise(angle / 90), *bitmap);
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
  // A null image arrives here as a null work.
  if (!work || !RotateBitmap(angle, work.get())) return false;
  image->Assign(std::move(*work));
  return true;
}

}  // namespace plorix
