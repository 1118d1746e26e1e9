#include "codec/bmp_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "os/memory.h"
#include "pixels/rows.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kColourCount8 = 256;
// Rows are gathered into blocks of about this size before each write.
constexpr std::size_t kWriteBlock = std::size_t{1} << 18;

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Layout {
  std::size_t stride;    // bytes per stored row, padding included
  std::size_t rowBytes;  // pixel bytes of a row, without padding
  std::size_t colours;   // colour table entries
  std::uint32_t pixelOffset;
  std::uint32_t imageSize;
  std::uint32_t fileSize;
};

// The file size field has 32 bits: a picture whose file would not fit in it
// cannot be written as a BMP file at all, so it is refused before anything
// is created. (A 24-bit image reaches that at about 1.4 gigapixels.)
Layout LayoutFor(const TBitmap& bitmap) {
  Layout l{};
  const bool eightBit = bitmap.PixelFormat() == TPixelFormat::pf8bit;
  l.stride = TBitmap::StrideFor(bitmap.Width(), bitmap.PixelFormat());
  l.rowBytes = static_cast<std::size_t>(bitmap.Width()) * (eightBit ? 1 : 3);
  l.colours = eightBit ? kColourCount8 : 0;
  const std::uint64_t offset = kFileHeaderSize + kInfoHeaderSize + 4 * l.colours;
  const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t stride = l.stride;
  const std::uint64_t height = static_cast<std::uint64_t>(bitmap.Height());
  if (height != 0 && stride > (limit - offset) / height) throw EWriteError("Stream write error");
  l.pixelOffset = static_cast<std::uint32_t>(offset);
  l.imageSize = static_cast<std::uint32_t>(stride * height);
  l.fileSize = static_cast<std::uint32_t>(offset + stride * height);
  return l;
}

// File header, information header and (8-bit) colour table, in file order.
std::vector<std::uint8_t> Headers(const TBitmap& bitmap, const Layout& l) {
  std::vector<std::uint8_t> h(l.pixelOffset, 0);
  h[0] = 'B';
  h[1] = 'M';
  Put32(&h[2], l.fileSize);
  Put32(&h[10], l.pixelOffset);
  std::uint8_t* info = &h[kFileHeaderSize];
  Put32(info + 0, kInfoHeaderSize);
  Put32(info + 4, static_cast<std::uint32_t>(bitmap.Width()));
  Put32(info + 8, static_cast<std::uint32_t>(bitmap.Height()));  // positive: bottom-up
  Put16(info + 12, 1);
  Put16(info + 14, static_cast<std::uint16_t>(bitmap.BitsPerPixel()));
  Put32(info + 20, l.imageSize);
  Put32(info + 32, static_cast<std::uint32_t>(l.colours));
  // Entries the bitmap's table does not fill (236 to 255 for the decoded
  // gray levels) stay zero; the fourth byte of every entry is zero.
  std::uint8_t* table = info + kInfoHeaderSize;
  const std::vector<TColorEntry>& palette = bitmap.Palette();
  for (std::size_t i = 0; i < l.colours && i < palette.size(); ++i) {
    table[4 * i + 0] = palette[i].blue;
    table[4 * i + 1] = palette[i].green;
    table[4 * i + 2] = palette[i].red;
  }
  return h;
}

// One stored row: the pixel bytes of an image row, then zero padding
// whatever the bitmap's own padding bytes hold.
void CopyRow(const std::uint8_t* row, const Layout& l, std::uint8_t* out) {
  std::memcpy(out, row, l.rowBytes);
  std::memset(out + l.rowBytes, 0, l.stride - l.rowBytes);
}

}  // namespace

void WriteBMP(const TBitmap& bitmap, AtomicFileWriter& writer) {
  const Layout l = LayoutFor(bitmap);
  const std::vector<std::uint8_t> headers = Headers(bitmap, l);
  writer.Write(headers.data(), headers.size());

  if (l.stride == 0) return;

  // Rows come top first, as a decoder gives them, and each block of them goes
  // to its own place in the bottom-up file: no picture is ever laid out
  // whole for this. Within a block the rows stand in file order.
  const int height = bitmap.Height();
  const std::size_t blockRows = std::max<std::size_t>(1, kWriteBlock / l.stride);
  std::vector<std::uint8_t> block(CheckedImageBytes(l.stride, std::min(blockRows, static_cast<std::size_t>(height))));
  TBitmapRows rows(bitmap);
  for (int y = 0; y < height;) {
    const int m = static_cast<int>(std::min<std::size_t>(blockRows, static_cast<std::size_t>(height - y)));
    for (int k = 0; k < m;) {
      const int n = std::min(m - k, TBitmapRows::kBandRows);
      const std::uint8_t* const* band = rows.Next(n);
      for (int i = 0; i < n; ++i)
        CopyRow(band[i], l, block.data() + l.stride * static_cast<std::size_t>(m - 1 - (k + i)));
      k += n;
    }
    // Rows y .. y+m-1 are stored rows H-y-m .. H-1-y.
    writer.WriteAt(l.pixelOffset + static_cast<std::uint64_t>(l.stride) * static_cast<std::uint64_t>(height - y - m),
                   block.data(), l.stride * static_cast<std::size_t>(m));
    y += m;
  }
}

}  // namespace plorix
