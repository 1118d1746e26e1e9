// A picture brought to an exact smaller size: the box it is fitted within,
// the library's scaled decode chosen for it, and a separable Lanczos3
// resampler that works on the rows as they are decoded.
#pragma once

#include <cstdint>

#include "pixels/orientation.h"

namespace plorix {

class TBitmap;
class TJPEGImage;

// The box a picture is fitted within. Given as one number (a longest
// side), both sides are that number.
struct FitBox {
  int width = 0;
  int height = 0;
  bool oneNumber = false;
  bool operator==(const FitBox&) const = default;
};

// The largest side a box may have: the largest a JPEG file can have, so a
// larger box never changes a picture.
inline constexpr int kLargestFitSide = 65500;

// The largest size within the box with the picture's aspect ratio, the
// side that is not held by the box rounded to the nearest pixel (halves up)
// and never below 1; the picture's own size when it is within the box.
PictureSize FitWithin(PictureSize size, const FitBox& box);

// The library decodes at M/8 of the stored size (each side rounded up).
// The fewest eighths whose decode leaves at least twice `target` on both
// sides, so the resampler still has every detail it keeps; 8 (the whole
// picture) when no reduced decode does.
int FitDecodeEighths(PictureSize stored, PictureSize target);

// The side the library's decode at eighths/8 gives.
std::int64_t EighthsSide(std::int64_t side, int eighths);

// What FitPicture decodes of a picture stored at `stored` to make `target`
// (its size once turned by `upright`): the eighths, the decode's size and
// the target, all as stored. The memory plan reads it too.
struct FitDecode {
  int eighths = 8;
  PictureSize decoded;
  PictureSize target;
};
FitDecode PlanFitDecode(PictureSize stored, PictureSize target, const PictureTurn& upright);

// A 24-bit bitmap of width x height made from `source` (24-bit, rows read
// top down a band at a time, so pixels still to be decoded are never laid
// out whole) by a separable Lanczos3 filter, widened by the reduction's
// factor: output pixel i of a side of n from m lies at (i + 0.5) * m / n -
// 0.5 in the source, and takes the source pixels nearer than 3 * max(1, m /
// n) with the weights L((j - centre) / max(1, m / n)), L(x) = sinc(x) *
// sinc(x / 3), those outside the picture left out and the rest scaled to
// sum to 1. Worked in floating point on light (sRGB values made linear and
// back) where `linear`, else on the stored values; rounded to the nearest
// value and clamped to 0..255.
TBitmap ResampleBitmap(const TBitmap& source, int width, int height, bool linear);

// Whether the program resamples in linear light (see docs/performance.md).
inline constexpr bool kResampleInLinearLight = true;

// The loaded file's picture made `target` (its size once turned by
// `upright`): decoded at FitDecodeEighths' scale as stored, resampled, then
// turned by `upright`, and handed back to the object to be encoded. Only the
// reduced picture is laid out, never the decode (a one-component or
// four-component file is decoded whole at the reduced scale).
void FitPicture(const PictureTurn& upright, PictureSize target, TJPEGImage& image);

}  // namespace plorix
