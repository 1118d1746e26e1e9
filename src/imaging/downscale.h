// Downscale by a real factor with nearest-pixel sampling, and the JPEG round
// trip around it.
#pragma once

namespace plorix {

class TBitmap;
class TJPEGImage;

// Decodes, reduces and hands the result back to the object. False, with the
// object as it was, when no image is given or DownscaleBitmap refuses.
bool DownscaleJPG(TJPEGImage* image, double factor);

// Replaces the bitmap by a 24-bit one of round(W/f) x round(H/f) whose pixel
// (x, y) is source pixel (round(x*f), round(y*f)); rounding is half to even
// in extended precision. Refuses (false, bitmap unchanged) a factor below
// 0.9999999999, no bitmap, and a source whose width or height is not greater
// than round(f). An 8-bit source is read through its colour table.
bool DownscaleBitmap(TBitmap* bitmap, double factor);

// Replaces a 24-bit bitmap of even sides by one of half its width and height
// whose pixel (x, y) is the mean of the 2 x 2 block at (2x, 2y), each
// channel rounded half up: (a + b + c + d + 2) / 4. Pixels held as a recipe
// are read through it.
void HalveBitmap(TBitmap& bitmap);

}  // namespace plorix
