// A file's bytes and a JPEG decoded to red, green, blue, for the benchmark's
// comparison tools (jpeg_diff, area_psnr): plain libjpeg, so that what
// judges plorix's outputs shares none of its code.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace bench {

struct RgbImage {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
};

// Empty when the file is missing or unreadable.
inline std::vector<std::uint8_t> ReadFileBytes(const char* path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return bytes;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

struct JpegErrorJump {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
inline void JumpOnJpegError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrorJump*>(c->err)->jump, 1); }

// False for bytes that are no decodable JPEG. A grayscale file comes out
// with its one component repeated.
inline bool DecodeRgbJpeg(const std::vector<std::uint8_t>& bytes, RgbImage& img) {
  jpeg_decompress_struct d;
  JpegErrorJump err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JumpOnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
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
  return true;
}

}  // namespace bench
