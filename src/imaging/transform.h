// A file's picture transformed as its Transform says (pixels/orientation.h):
// the one way the batch moves the pixels of a JPEG output.
#pragma once

#include "pixels/orientation.h"

namespace plorix {

class TBitmap;
class TJPEGImage;

// Turns the bitmap's picture as a JPEG operation does: a mirror takes a
// grayscale picture into colour first, every other turn (none included)
// takes 24-bit pictures only (EBitmapError NotTwentyFourBit otherwise).
void TurnPicture(const PictureTurn& turn, TBitmap& bitmap);

// Decodes `image`, turns and reduces its picture as `transform` says and
// hands the result back to the object (encoded when it is saved). A
// transform that turns nothing leaves the pixel format alone. False, with
// the object as it was, when no image is given or the reduction refuses the
// picture's size (DownscaleBitmap); codec and bitmap errors pass through.
bool TransformJPG(const Transform& transform, TJPEGImage* image);

}  // namespace plorix
