// The pixel mover gives the pixels of a plain pixel-by-pixel move for every
// direction and both pixel sizes, around the tile edges and in any band of
// rows, and writes nothing beyond the rows it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pixels/turn.h"

namespace plorix {
namespace {

// Base pixel (x, y) tells its position: exactly for 3-byte pixels (no two
// pixels of these sizes agree), as a mix of both for 1-byte ones.
void Label(std::uint8_t* p, int pixelBytes, int x, int y) {
  if (pixelBytes == 1) {
    p[0] = static_cast<std::uint8_t>((x * 131 + y * 71 + x * y) % 251);
    return;
  }
  p[0] = static_cast<std::uint8_t>(x);
  p[1] = static_cast<std::uint8_t>(y);
  p[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4) | 0x80);
}

struct Plane {
  PixelBuffer buffer;
  PixelPlane plane;
};

// Rows padded as a bitmap pads them, the buffer exactly as large as the rows.
Plane LabelledPlane(int width, int height, int pixelBytes) {
  Plane p;
  const std::size_t stride = (static_cast<std::size_t>(pixelBytes) * width + 3) / 4 * 4;
  p.buffer = PixelBuffer::Uninitialized(stride * static_cast<std::size_t>(height));
  std::memset(p.buffer.data(), 0xCC, p.buffer.size());
  p.plane = {p.buffer.data(), stride, width, height, pixelBytes};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      Label(p.buffer.data() + stride * static_cast<std::size_t>(y) + pixelBytes * x, pixelBytes, x, y);
  return p;
}

TEST(Turn, EqualsThePlainMoveWithNothingWrittenBeyondTheRows) {
  const int sizes[][2] = {{1, 1}, {1, 70}, {70, 1}, {2, 3}, {63, 64}, {64, 64}, {65, 63}, {130, 67}, {67, 200}};
  std::vector<Direction> hows;
  for (bool transpose : {true, false})
    for (bool mirrorColumns : {false, true})
      for (bool mirrorRows : {false, true}) hows.push_back({transpose, mirrorColumns, mirrorRows});
  for (int pixelBytes : {3, 1}) {
    for (const auto& size : sizes) {
      const Plane base = LabelledPlane(size[0], size[1], pixelBytes);
      for (const Direction how : hows) {
        const int targetWidth = how.transpose ? size[1] : size[0];
        const int targetHeight = how.transpose ? size[0] : size[1];
        // Whole at once, then in bands of 16 rows (as the encoder reads), and
        // in odd bands that start anywhere.
        for (int band : {targetHeight, 16, 5}) {
          SCOPED_TRACE(::testing::Message()
                       << pixelBytes << "-byte " << size[0] << "x" << size[1] << " transpose " << how.transpose
                       << " mirror columns " << how.mirrorColumns << " rows " << how.mirrorRows << " band " << band);
          constexpr std::size_t kGuard = 8;
          const std::size_t rowBytes = static_cast<std::size_t>(pixelBytes) * targetWidth;
          std::vector<std::uint8_t> out(static_cast<std::size_t>(targetHeight) * (rowBytes + kGuard), 0x5A);
          for (int first = 0; first < targetHeight; first += band) {
            const int count = std::min(band, targetHeight - first);
            std::vector<std::uint8_t*> rows;
            for (int k = 0; k < count; ++k)
              rows.push_back(out.data() + (rowBytes + kGuard) * static_cast<std::size_t>(first + k));
            TurnRows(base.plane, how, first, count, rows.data());
          }
          for (int y = 0; y < targetHeight; ++y) {
            const std::uint8_t* row = out.data() + (rowBytes + kGuard) * static_cast<std::size_t>(y);
            for (int x = 0; x < targetWidth; ++x) {
              const int c = how.transpose ? y : x;
              const int r = how.transpose ? x : y;
              std::uint8_t want[3];
              Label(want, pixelBytes, how.mirrorColumns ? size[0] - 1 - c : c, how.mirrorRows ? size[1] - 1 - r : r);
              ASSERT_EQ(std::memcmp(row + pixelBytes * x, want, static_cast<std::size_t>(pixelBytes)), 0)
                  << "target " << x << "," << y;
            }
            for (std::size_t i = 0; i < kGuard; ++i) ASSERT_EQ(row[rowBytes + i], 0x5A) << "written beyond row " << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace plorix
