// Quarter-turn rotation of a decoded image (counter-clockwise for positive
// angles, row 0 at the top), and the JPEG round trip around it.
#pragma once

#include <memory>

#include "pixels/bitmap.h"

namespace plorix {

class TJPEGImage;

// Admits exactly 0, 90, 180 and 270; any other angle gives false before
// anything is decoded. False too when no image is given. Otherwise decodes,
// rotates and hands the result back to the object. EBitmapError for an
// 8-bit decode; the object then keeps what it held.
bool RotateJPG(int angle, TJPEGImage* image);

// Replaces the bitmap by its rotated image (size included). False when the
// angle is not 0, 90, 180 or 270 or no bitmap is given.
bool RotateBitmap(int angle, TBitmap* bitmap);

// A new bitmap holding the decoded image, or none when no image is given.
std::unique_ptr<TBitmap> JPGToBitmap(TJPEGImage* image);

}  // namespace plorix
