// A file's picture transformed as its Transform says (pixels/orientation.h):
// the one way the batch moves the pixels of a JPEG output.
#pragma once

#include <optional>

#include "pixels/orientation.h"

namespace plorix {

class TBitmap;
class TJPEGImage;

// Turns the bitmap's picture as a JPEG operation does: a mirror takes a
// grayscale picture into colour first, every other turn (none included)
// takes 24-bit pictures only (EBitmapError NotTwentyFourBit otherwise).
void TurnPicture(const PictureTurn& turn, TBitmap& bitmap);

// Whether an operation's transform refuses a grayscale picture: its turn is
// a quarter or half turn, which TurnPicture refuses, however the turn would
// be done (a transform that turns nothing never asks TurnPicture). The one
// home of that rule for whoever chooses how a file is converted.
constexpr bool RefusesGray(const PictureTurn& turn) { return !turn.Identity() && !turn.Mirrors(); }

// How the library's scaled decoding reaches a reduction by `divisor`: a
// decode at 1/denominator, then each 2 x 2 block averaged where `halved`
// (beyond 1/8 the library has no scale: 1/16 is the 1/8 decode at twice the
// output's size, halved). Nothing for a divisor it does not reach.
struct ScaledDecode {
  int denominator = 1;
  bool halved = false;
};
std::optional<ScaledDecode> ScaledDecodeFor(int divisor);

// Decodes `image`, turns and reduces its picture by nearest pixel as
// `transform` says and hands the result back to the object, to be encoded
// when it is saved (a transform that changes nothing too). A transform that
// turns nothing leaves the pixel format alone. False, with the object as it
// was, when no image is given or the reduction refuses the picture's size
// (DownscaleBitmap); codec and bitmap errors pass through.
bool TransformJPG(const Transform& transform, TJPEGImage* image);

// A loaded file's picture reduced by the library's scaled decoding
// (ScaledDecodeFor), then turned as `transform` says. The size is the
// nearest-pixel reduction's (Transform::Apply): where the decode's last
// row or column is made from less than half a block (the size's rounding
// dropped it) it is dropped; where the 1/8 decode of a side of 16k + 8 pixels
// (k odd) is one short of twice the output, the last row or column is
// averaged alone. The decode turn set on the image applies as always. For a
// divisor the scaled decoding reaches and a picture larger than it on both
// sides (the caller's choice: see the file's route); false, with the image
// untouched, otherwise.
bool ReduceSmoothly(const Transform& transform, TJPEGImage& image);

}  // namespace plorix
