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
// A loaded file's picture reduced by the library's scaled decoding, for the
// divisors 2, 4, 8 (a decode at 1/N) and 16 (the 1/8 decode, then each 2 x 2
// block averaged, HalveBitmap), then turned as `transform` says. The size is
// the nearest-pixel reduction's (Transform::Apply): where the decode's last
// row or column is made from less than half a block (the size's rounding
// dropped it) it is dropped; where the 1/8 decode of a side of 16k + 8 pixels
// (k odd) is one short of twice the output, the last row or column is
// averaged alone. The decode turn set on the image applies as always. False,
// with the image untouched, for another divisor, an image holding no loaded
// file, or a size the nearest-pixel reduction refuses (whose reason then
// stands as it is).
bool ReduceSmoothly(const Transform& transform, TJPEGImage& image);

//
// With `smooth` (YesSmoothDownscale) a loaded file's picture is reduced by
// the library's scaled decoding instead of nearest-pixel sampling, at the
// same output size (ReduceSmoothly); the refusals stay the same.
bool TransformJPG(const Transform& transform, TJPEGImage* image, bool smooth = false);

}  // namespace plorix
