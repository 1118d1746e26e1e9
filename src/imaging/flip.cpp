#include "imaging/flip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "codec/bitmap.h"
#include "codec/jpeg_image.h"

namespace plorix {
namespace {

// Left and right exchanged: whole three-byte pixels move, colours are never
// looked at. An odd middle pixel stays where it is.
void FlipRowsHorizontally(TBitmap& bitmap) {
  const int width = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* left = bitmap.ScanLine(y);
    std::uint8_t* right = left + 3 * static_cast<std::size_t>(width - 1);
    for (; left < right; left += 3, right -= 3) {
      std::swap(left[0], right[0]);
      std::swap(left[1], right[1]);
      std::swap(left[2], right[2]);
    }
  }
}

// Top and bottom exchanged: whole rows trade places.
void FlipRowsVertically(TBitmap& bitmap) {
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(bitmap.Width());
  for (int top = 0, bottom = bitmap.Height() - 1; top < bottom; ++top, --bottom) {
    std::uint8_t* a = bitmap.ScanLine(top);
    std::swap_ranges(a, a + rowBytes, bitmap.ScanLine(bottom));
  }
}

}  // namespace

bool FlipBitmap(TBitmap* bitmap, bool horizontal) {
  if (!bitmap) return false;
  // A grayscale decode is 8-bit; the flips move three-byte pixels only.
  bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  if (bitmap->Empty()) return true;
  if (horizontal)
    FlipRowsHorizontally(*bitmap);
  else
    FlipRowsVertically(*bitmap);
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
