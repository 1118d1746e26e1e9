// Compares two image files (JPEG or BMP) for the benchmark's report:
// "identical" for equal bytes, else the sizes and how far the decoded pixels
// lie apart.
//   jpeg_diff a b
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "rgb_decode.h"

namespace {

// Both files are read whole, and equal, non-empty contents end the run before anything is decoded.
// Otherwise Decode picks a decoder by the first two bytes, and both decoders deliver one layout:
// rows from the top, red, green, blue, so that main can compare the arrays index by index. A
// decoder reports failure through the error string, which main checks before sizes or samples. The
// exit status is 0 for equal bytes, 1 for other outcomes of the comparison and 2 for wrong usage.
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  std::string error;
};

Image DecodeJpeg(const std::vector<std::uint8_t>& bytes) {
  Image img;
  bench::RgbImage rgb;
  if (!bench::DecodeRgbJpeg(bytes, rgb)) {
    img.error = "undecodable JPEG";
    return img;
  }
  img.w = rgb.w;
  img.h = rgb.h;
  img.rgb = std::move(rgb.rgb);
  return img;
}

// Reads four bytes, least significant first; the caller makes sure that at + 3 lies inside b. The
// top byte is widened first because 128 or more shifted by 24 does not fit a signed int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

Image DecodeBmp(const std::vector<std::uint8_t>& b) {
  Image img;
  // 54 bytes are the 14-byte file header plus a 40-byte info header, which covers the fixed header
  // fields read below.
  if (b.size() < 54) {
    img.error = "short BMP";
    return img;
  }
  const std::uint32_t offset = U32(b, 10), hsize = U32(b, 14);
  const int w = static_cast<int>(U32(b, 18));
  int h = static_cast<int>(U32(b, 22));
  const bool topdown = h < 0;
  if (topdown) h = -h;
  const int bits = b[28] | (b[29] << 8);
  if (U32(b, 30) != 0 || (bits != 24 && bits != 8 && bits != 32)) {
    img.error = "unsupported BMP (" + std::to_string(bits) + " bits)";
    return img;
  }
  // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  if (offset + stride * h > b.size()) {
    img.error = "truncated BMP";
    return img;
  }
  const std::size_t table = 14 + hsize;
  img.w = w;
  img.h = h;
  img.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = b.data() + offset + stride * static_cast<std::size_t>(topdown ? y : h - 1 - y);
    std::uint8_t* out = img.rgb.data() + static_cast<std::size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      // An 8-bit sample is an index into 4-byte palette entries; otherwise the pixel stands in the
      // row itself. Both hold blue first, hence the one reversed copy below.
      const std::uint8_t* p = bits == 8 ? b.data() + table + 4 * row[x] : row + (bits / 8) * x;
      out[3 * x] = p[2];
      out[3 * x + 1] = p[1];
      out[3 * x + 2] = p[0];
    }
  }
  return img;
}

Image Decode(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return DecodeJpeg(bytes);
  Image img;
  img.error = bytes.empty() ? "missing or empty" : "unknown format";
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: jpeg_diff a b\n");
    return 2;
  }
  const std::vector<std::uint8_t> a = bench::ReadFileBytes(argv[1]), b = bench::ReadFileBytes(argv[2]);
  // Two missing files also compare equal, as empty vectors, and must not pass as identical.
  if (!a.empty() && a == b) {
    std::printf("identical\n");
    return 0;
  }
  const Image ia = Decode(a), ib = Decode(b);
  if (!ia.error.empty() || !ib.error.empty()) {
    std::printf("cannot compare: %s\n", (!ia.error.empty() ? ia.error : ib.error).c_str());
    return 1;
  }
  if (ia.w != ib.w || ia.h != ib.h) {
    std::printf("size %dx%d vs %dx%d\n", ia.w, ia.h, ib.w, ib.h);
    return 1;
  }
  std::uint64_t sum = 0, differing = 0;
  int worst = 0;
  for (std::size_t i = 0; i < ia.rgb.size(); ++i) {
    const int d = std::abs(static_cast<int>(ia.rgb[i]) - static_cast<int>(ib.rgb[i]));
    sum += static_cast<std::uint64_t>(d);
    differing += d != 0;
    if (d > worst) worst = d;
  }
  const double mean = static_cast<double>(sum) / static_cast<double>(ia.rgb.size());
  if (worst == 0) {
    std::printf("same pixels, other bytes\n");
  } else {
    std::printf("pixels differ: max %d, mean %.2f, %.1f%% of samples\n", worst, mean,
                100.0 * static_cast<double>(differing) / static_cast<double>(ia.rgb.size()));
  }
  return 1;
}
