// The tiled turn gives the pixels of a plain pixel-by-pixel turn for every
// transposition, size around the tile edges and band of rows, and writes
// nothing beyond the rows it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pixels/turn.h"

namespace plorix {
namespace {

// Base pixel (x, y) tells its position; no two pixels of these sizes agree.
void Label(std::uint8_t* p, int x, int y) {
  p[0] = static_cast<std::uint8_t>(x);
  p[1] = static_cast<std::uint8_t>(y);
  p[2] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4) | 0x80);
}

struct Plane {
  PixelBuffer buffer;
  PixelPlane plane;
};

// Rows padded as a bitmap pads them, the buffer exactly as large as the rows.
Plane LabelledPlane(int width, int height) {
  Plane p;
  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
  p.buffer = PixelBuffer::Uninitialized(stride * static_cast<std::size_t>(height));
  std::memset(p.buffer.data(), 0xCC, p.buffer.size());
  p.plane = {&p.buffer, stride, width, height};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) Label(p.buffer.data() + stride * static_cast<std::size_t>(y) + 3 * x, x, y);
  return p;
}

TEST(Turn, EqualsThePlainTurnWithNothingWrittenBeyondTheRows) {
  const int sizes[][2] = {{1, 1}, {1, 70}, {70, 1}, {2, 3}, {63, 64}, {64, 64}, {65, 63}, {130, 67}, {67, 200}};
  const Transposition hows[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& size : sizes) {
    const Plane base = LabelledPlane(size[0], size[1]);
    const int targetWidth = size[1], targetHeight = size[0];
    for (const Transposition how : hows) {
      // Whole at once, then in bands of 16 rows (as the encoder reads), and
      // in odd bands that start anywhere.
      for (int band : {targetHeight, 16, 5}) {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << " mirror columns " << how.mirrorColumns
                                          << " rows " << how.mirrorRows << " band " << band);
        constexpr std::size_t kGuard = 8;
        const std::size_t rowBytes = 3 * static_cast<std::size_t>(targetWidth);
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
            std::uint8_t want[3];
            Label(want, how.mirrorColumns ? size[0] - 1 - y : y, how.mirrorRows ? size[1] - 1 - x : x);
            ASSERT_EQ(std::memcmp(row + 3 * x, want, 3), 0) << "target " << x << "," << y;
          }
          for (std::size_t i = 0; i < kGuard; ++i) ASSERT_EQ(row[rowBytes + i], 0x5A) << "written beyond row " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace plorix
