#include "imaging/downscale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "pixels/bitmap.h"
#include "pixels/palette.h"
#include "pixels/rows.h"

namespace plorix {
namespace {

// Half to even under the default rounding mode; the caller has made sure the
// value fits.
std::int64_t RoundEven(long double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

// Source index for target index i; never past the last source index, which
// the admitted factors and sizes guarantee anyway.
std::int64_t SourceIndex(std::int64_t i, long double factor, std::int64_t count) {
  return std::min(RoundEven(static_cast<long double>(i) * factor), count - 1);
}

// Pixels still to be decoded are decoded now, as far as a whole decode
// reads the file: the last row is formed and the rows above it are passed
// over, so a file that cannot be decoded fails here with the decoder's error.
void DecodeToTheEnd(const TBitmap& bitmap) {
  if (!bitmap.Deferred() || bitmap.Empty()) return;
  TBitmap probe;
  probe.Assign(bitmap);
  probe.Sample({0}, {bitmap.Height() - 1});
  TBitmapRows rows(probe);
  rows.Next(1);
}

}  // namespace

bool DownscaleBitmap(TBitmap* bitmap, double factor) {
  // Written so that a NaN factor is refused too.
  if (!(factor >= 0.9999999999)) return false;
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return false;
  const long double f = factor;
  const std::int64_t width = bitmap->Width();
  const std::int64_t height = bitmap->Height();
  // Compared before any conversion to an integer, so a huge factor cannot overflow.
  const long double roundedFactor = std::nearbyint(f);
  if (!(roundedFactor < static_cast<long double>(width)) || !(roundedFactor < static_cast<long double>(height)))
    return false;

  const std::int64_t targetWidth = RoundEven(static_cast<long double>(width) / f);
  const std::int64_t targetHeight = RoundEven(static_cast<long double>(height) / f);

  const bool eightBit = bitmap->PixelFormat() == TPixelFormat::pf8bit;
  if (!eightBit) {
    // Target (x, y) = source (columns[x], rows[y]), recorded, not carried
    // out: the rows that are never sampled need never be decoded, and nothing
    // of the full size is laid out for the others.
    std::vector<int> columns(static_cast<std::size_t>(targetWidth));
    for (std::int64_t x = 0; x < targetWidth; ++x)
      columns[static_cast<std::size_t>(x)] = static_cast<int>(SourceIndex(x, f, width));
    std::vector<int> rows(static_cast<std::size_t>(targetHeight));
    for (std::int64_t y = 0; y < targetHeight; ++y)
      rows[static_cast<std::size_t>(y)] = static_cast<int>(SourceIndex(y, f, height));
    bitmap->Sample(std::move(columns), std::move(rows));
    return true;
  }

  // An 8-bit source (a grayscale decode, laid out already) is read through
  // its colour table into the reduced image only: no 24-bit frame of the
  // full size is ever made. Target (x, y) = source (columns[x], rows[y]).
  std::vector<std::size_t> columns(static_cast<std::size_t>(targetWidth));
  for (std::int64_t x = 0; x < targetWidth; ++x)
    columns[static_cast<std::size_t>(x)] = static_cast<std::size_t>(SourceIndex(x, f, width));
  const ColourTable table(bitmap->Palette());
  TBitmap reduced;
  reduced.SetPixelFormat(TPixelFormat::pf24bit);
  reduced.SetSize(static_cast<int>(targetWidth), static_cast<int>(targetHeight));
  for (std::int64_t y = 0; y < targetHeight; ++y)
    table.ExpandSampled(bitmap->ScanLine(static_cast<int>(SourceIndex(y, f, height))), columns,
                        reduced.ScanLine(static_cast<int>(y)));
  bitmap->Assign(std::move(reduced));
  return true;
}

void HalveBitmap(TBitmap& bitmap) {
  const int width = bitmap.Width() / 2;
  const int height = bitmap.Height() / 2;
  TBitmap halved;
  halved.SetPixelFormat(TPixelFormat::pf24bit);
  halved.SetSize(width, height);
  TBitmapRows rows(bitmap);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* const* pair = rows.Next(2);
    const std::uint8_t* top = pair[0];
    const std::uint8_t* bottom = pair[1];
    std::uint8_t* out = halved.ScanLine(y);
    for (int x = 0; x < width; ++x, top += 6, bottom += 6)
      for (int c = 0; c < 3; ++c) {
        const unsigned sum = top[c] + top[c + 3] + bottom[c] + bottom[c + 3];
        *out++ = static_cast<std::uint8_t>((sum + 2) / 4);
      }
  }
  bitmap.Assign(std::move(halved));
}

bool DownscaleJPG(TJPEGImage* image, double factor) {
  if (!image) return false;
  TBitmap work;
  image->AssignTo(work);
  if (!DownscaleBitmap(&work, factor)) {
    // The decode comes before the size is judged: a damaged file gives the
    // decoder's error even when its size would be refused too.
    DecodeToTheEnd(work);
    return false;
  }
  image->Assign(std::move(work));
  return true;
}

}  // namespace plorix
