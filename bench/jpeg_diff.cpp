// Compares two image files (JPEG or BMP) for the benchmark's report:
// "identical" for equal bytes, else the sizes and how far the decoded pixels
// lie apart.
//   jpeg_diff a b
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  std::string error;
};

std::vector<std::uint8_t> ReadFile(const char* path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return bytes;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

struct JErr {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
void JErrExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JErr*>(c->err)->jump, 1); }

Image DecodeJpeg(const std::vector<std::uint8_t>& bytes) {
  Image img;
  jpeg_decompress_struct d;
  JErr err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JErrExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    img.error = "undecodable JPEG";
    return img;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  img.w = static_cast<int>(d.output_width);
  img.h = static_cast<int>(d.output_height);
  img.rgb.resize(static_cast<std::size_t>(img.w) * img.h * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = img.rgb.data() + static_cast<std::size_t>(d.output_scanline) * img.w * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return img;
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

Image DecodeBmp(const std::vector<std::uint8_t>& b) {
  Image img;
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
  const std::vector<std::uint8_t> a = ReadFile(argv[1]), b = ReadFile(argv[2]);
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
