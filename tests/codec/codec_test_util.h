// Helpers for the codec tests: libjpeg-turbo's own command-line tools as an
// independent oracle, fixture bitmaps, and a small BMP/JPEG byte reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include "codec/jpeg_lossless.h"

#include "codec/jpeg_image.h"
#include "pixels/bitmap.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLORIX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLORIX_UNDER_ASAN 1
#endif
#endif

namespace plorix::codectest {

using test::Bytes;

// Runs a shell command line; returns its exit status.
// A whole stream with what the load's walk and the head's walk find in it,
// as a file loaded for a move has it.
inline CodedStream Coded(const Bytes& jpeg) { return {jpeg, ReadJpegHead(jpeg).frame, JpegScanCount(jpeg)}; }

inline int Shell(const std::string& command) { return test::RunShell(command + " 2>/dev/null"); }

// The image with its colour pixels in a PNM file's order: red first.
inline test::Image RedFirst(test::Image img) {
  if (img.components == 3)
    for (std::size_t i = 0; i + 2 < img.pixels.size(); i += 3) std::swap(img.pixels[i], img.pixels[i + 2]);
  return img;
}

// cjpeg with the given options over the image; empty on failure.
inline Bytes Cjpeg(const test::Image& img, const std::string& options) {
  test::TempDir dir;
  test::WritePpm(dir / "in.pnm", RedFirst(img));
  if (Shell("cjpeg " + options + " -outfile '" + (dir / "out.jpg") + "' '" + (dir / "in.pnm") + "'") != 0) return {};
  return test::ReadFileBytes(dir / "out.jpg");
}

// djpeg with the given options over the JPEG bytes; empty on failure. Its
// exit status 2 only says that warnings were issued (damaged data).
inline Bytes Djpeg(const Bytes& jpeg, const std::string& options) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "in.jpg", jpeg);
  const int rc = Shell("djpeg " + options + " -outfile '" + (dir / "out") + "' '" + (dir / "in.jpg") + "'");
  if (rc != 0 && rc != 2) return {};
  return test::ReadFileBytes(dir / "out");
}

// A 24-bit bitmap holding the image's blue, green, red pixels.
inline TBitmap ToBitmap(const test::Image& img) {
  TBitmap b;
  b.SetSize(img.width, img.height);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width * 3; ++x)
      b.ScanLine(y)[x] = img.pixels[(static_cast<std::size_t>(y) * img.width * 3) + x];
  return b;
}

// Gives `image` a copy of `bitmap` to encode; the bitmap stays as it is.
inline void AssignCopy(TJPEGImage& image, const TBitmap& bitmap) {
  TBitmap copy;
  copy.Assign(bitmap);
  image.Assign(std::move(copy));
}

// The bitmap's pixels as an image: 24-bit as they are, 8-bit through its
// colour table (so gray comes out as three equal components).
// Pixels held as a recipe are read from a laid-out copy.
inline test::Image ToImage(const TBitmap& bitmap) {
  TBitmap laidOut;
  if (bitmap.Deferred()) {
    laidOut.Assign(bitmap);
    laidOut.LayOut();
  }
  const TBitmap& b = bitmap.Deferred() ? laidOut : bitmap;
  test::Image img{b.Width(), b.Height(), 3, {}};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      if (b.PixelFormat() == TPixelFormat::pf24bit) {
        const std::uint8_t* p = b.ScanLine(y) + 3 * x;
        img.pixels.insert(img.pixels.end(), p, p + 3);
      } else {
        const TColorEntry& c = b.Palette().at(b.ScanLine(y)[x]);
        img.pixels.insert(img.pixels.end(), {c.blue, c.green, c.red});
      }
    }
  return img;
}

inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint16_t Get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A BMP file from the colour table on: table (if any) and pixel block.
// djpeg leaves the header's image size field 0, so tests compare from here.
inline Bytes AfterHeaders(const Bytes& bmp) {
  if (bmp.size() < 54) return {};
  return Bytes(bmp.begin() + 54, bmp.end());
}

// Offset of the first marker segment of type `marker` (at its FF byte), or
// npos. Walks the segments before the first SOS.
inline std::size_t FindMarker(const Bytes& jpeg, std::uint8_t marker) {
  for (std::size_t i = 2; i + 3 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return std::string::npos;
    if (jpeg[i + 1] == marker) return i;
    if (jpeg[i + 1] == 0xDA) return std::string::npos;
    i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  return std::string::npos;
}

// Offset of the frame header (SOF0/1/2), or npos.
inline std::size_t FindFrame(const Bytes& jpeg) {
  for (std::uint8_t m : {0xC0, 0xC1, 0xC2}) {
    const std::size_t at = FindMarker(jpeg, m);
    if (at != std::string::npos) return at;
  }
  return std::string::npos;
}

// The JPEG with the frame's width and height replaced.
inline Bytes WithSize(Bytes jpeg, unsigned width, unsigned height) {
  const std::size_t sof = FindFrame(jpeg);
  jpeg.at(sof + 5) = static_cast<std::uint8_t>(height >> 8);
  jpeg.at(sof + 6) = static_cast<std::uint8_t>(height);
  jpeg.at(sof + 7) = static_cast<std::uint8_t>(width >> 8);
  jpeg.at(sof + 8) = static_cast<std::uint8_t>(width);
  return jpeg;
}

// ---- damage -------------------------------------------------------------------

// The first `size` bytes.
inline Bytes Cut(const Bytes& jpeg, std::size_t size) {
  return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(size));
}

// The bytes from `at` on replaced by `bytes`.
inline Bytes Patched(Bytes jpeg, std::size_t at, const std::vector<std::uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  return jpeg;
}

inline Bytes Inserted(Bytes jpeg, std::size_t at, const Bytes& bytes) {
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
  return jpeg;
}

// The segment of the marker at `at`, its two marker bytes included.
inline Bytes Segment(const Bytes& jpeg, std::size_t at) {
  const std::size_t length = 2 + static_cast<std::size_t>((jpeg[at + 2] << 8) | jpeg[at + 3]);
  return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// The file without its quantization tables (every DQT segment before the
// first scan).
inline Bytes WithoutQuantizationTables(Bytes jpeg) {
  for (std::size_t at; (at = FindMarker(jpeg, 0xDB)) != std::string::npos;) {
    const std::size_t length = Segment(jpeg, at).size();
    jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  return jpeg;
}

}  // namespace plorix::codectest
