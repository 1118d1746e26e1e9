// Mirror flips of a decoded image, and the JPEG round trip around them.
#pragma once

namespace plorix {

class TBitmap;
class TJPEGImage;

// Decodes `image` into a working bitmap, flips it and hands it back, so the
// object now holds the flipped pixels (encoded when it is saved). False, and
// nothing touched, when no image is given. Codec errors pass through.
bool FlipJPG(TJPEGImage* image, bool horizontal);

// Flips in place after bringing the bitmap to 24 bits per pixel.
// horizontal: T(x, y) = S(W-1-x, y); vertical: T(x, y) = S(x, H-1-y).
// False only when no bitmap is given.
bool FlipBitmap(TBitmap* bitmap, bool horizontal);

}  // namespace plorix
