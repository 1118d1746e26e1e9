// Shared pieces of the two reference programs (floor_full, floor_streamed).
// They call libjpeg-turbo directly with the settings plorix uses, so that
// plorix can be timed against the cost of the library work alone and its
// outputs compared byte for byte.
#pragma once

#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <jpeglib.h>

namespace floorref {

[[noreturn]] inline void Die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(2);
}

enum class Op { ToBMP, FlipHorz, FlipVert, Rot90, Rot180, Rot270, Div };

struct Operation {
  Op op = Op::ToBMP;
  double factor = 1.0;  // Div only
};

inline Operation ParseOperation(const std::string& text) {
  std::string t;
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "to_bmp") return {Op::ToBMP, 1.0};
  if (t == "flip_horz") return {Op::FlipHorz, 1.0};
  if (t == "flip_vert") return {Op::FlipVert, 1.0};
  if (t == "rot_90") return {Op::Rot90, 1.0};
  if (t == "rot_180") return {Op::Rot180, 1.0};
  if (t == "rot_270") return {Op::Rot270, 1.0};
  if (t == "div_2") return {Op::Div, 2.0};
  if (t == "div_4") return {Op::Div, 4.0};
  if (t == "div_8") return {Op::Div, 8.0};
  if (t == "div_16") return {Op::Div, 16.0};
  Die("unknown operation " + text);
}

// Nearest integer, halves to even, formed in extended precision.
inline std::int64_t RoundHalfEven(long double v) { return static_cast<std::int64_t>(std::nearbyint(v)); }

// Pixel frames. With FLOOR_THP=1 in the environment a frame is mapped on its
// own and given transparent huge pages (madvise mode), which shows what the
// page faults of a fresh frame cost; without it the frame is a plain
// allocation, first touched page by page by the decoder.
struct FrameDeleter {
  std::size_t mapped = 0;
  void operator()(std::uint8_t* p) const noexcept {
    if (mapped)
      ::munmap(p, mapped);
    else
      delete[] p;
  }
};
using FrameBuffer = std::unique_ptr<std::uint8_t[], FrameDeleter>;

inline FrameBuffer AllocateFrame(std::size_t bytes) {
  static const bool thp = [] {
    const char* v = std::getenv("FLOOR_THP");
    const char* tiled = std::getenv("FLOOR_TILED");
    return (v && *v == '1') || (tiled && *tiled == '1');
  }();
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (thp && bytes >= kHuge) {
    const std::size_t len = (bytes + kHuge - 1) / kHuge * kHuge;
    void* p = ::mmap(nullptr, len + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) Die("out of memory");
    // Keep only a 2 MiB aligned window so that every page can be huge.
    auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (base + kHuge - 1) & ~(static_cast<std::uintptr_t>(kHuge) - 1);
    if (aligned > base) ::munmap(p, aligned - base);
    const std::size_t tail = (base + len + kHuge) - (aligned + len);
    if (tail) ::munmap(reinterpret_cast<void*>(aligned + len), tail);
    ::madvise(reinterpret_cast<void*>(aligned), len, MADV_HUGEPAGE);
    return FrameBuffer(reinterpret_cast<std::uint8_t*>(aligned), FrameDeleter{len});
  }
  return FrameBuffer(new std::uint8_t[bytes], FrameDeleter{0});
}

inline std::size_t BmpStride(int width, int bits) {
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
}

inline std::vector<std::uint8_t> ReadFile(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) Die(std::string("cannot open ") + path);
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) Die("short read");
  std::fclose(f);
  return bytes;
}

// A reference program has no use for recovery: any libjpeg error ends it.
inline void ErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  Die(std::string("libjpeg: ") + text);
}
inline void OutputMessage(j_common_ptr) {}

struct ErrorManager {
  jpeg_error_mgr mgr{};
  ErrorManager() {
    jpeg_std_error(&mgr);
    mgr.error_exit = ErrorExit;
    mgr.output_message = OutputMessage;
  }
};

// Decompressor with plorix's decode settings: full size, block smoothing,
// blue-green-red output; a grayscale file is quantized to 236 colours
// (Floyd-Steinberg, the library's one-pass quantizer for one component).
struct Decoder {
  ErrorManager err;
  jpeg_decompress_struct d{};
  bool gray = false;
  bool progressive = false;
  std::vector<std::uint8_t> palette;  // gray level of each colour index

  explicit Decoder(const std::vector<std::uint8_t>& bytes) {
    d.err = &err.mgr;
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d, TRUE);
    progressive = jpeg_has_multiple_scans(&d);
    d.scale_num = 1;
    d.scale_denom = 1;
    d.do_block_smoothing = TRUE;
    if (d.out_color_space == JCS_GRAYSCALE) {
      gray = true;
      d.quantize_colors = TRUE;
      d.desired_number_of_colors = 236;
    } else if (d.num_components == 3) {
      d.out_color_space = JCS_EXT_BGR;
    } else {
      Die("the reference programs take colour (3 components) and grayscale files only");
    }
  }
  ~Decoder() { jpeg_destroy_decompress(&d); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Start() {
    jpeg_start_decompress(&d);
    if (gray) {
      palette.assign(static_cast<std::size_t>(d.actual_number_of_colors), 0);
      for (int i = 0; i < d.actual_number_of_colors; ++i) palette[static_cast<std::size_t>(i)] = d.colormap[0][i];
    }
  }
  int Width() const { return static_cast<int>(d.output_width); }
  int Height() const { return static_cast<int>(d.output_height); }

  // Reads the next `count` rows into the given row pointers.
  void ReadInto(JSAMPROW* rows, int count) {
    int done = 0;
    while (done < count)
      done += static_cast<int>(jpeg_read_scanlines(&d, rows + done, static_cast<JDIMENSION>(count - done)));
  }

  // Reads the next `count` rows into a block of rows `stride` bytes apart.
  void ReadRows(std::uint8_t* first, std::size_t stride, int count) {
    JSAMPROW ptrs[64];
    int done = 0;
    while (done < count) {
      int n = count - done;
      if (n > 64) n = 64;
      for (int i = 0; i < n; ++i) ptrs[i] = first + stride * static_cast<std::size_t>(done + i);
      done += static_cast<int>(jpeg_read_scanlines(&d, ptrs, static_cast<JDIMENSION>(n)));
    }
  }
};

// Compressor with plorix's encode settings: blue-green-red input, defaults,
// quality with force-baseline tables, simple progression for a multi-scan
// source. Writes straight to the output file.
struct Encoder {
  ErrorManager err;
  jpeg_compress_struct c{};
  std::FILE* file = nullptr;

  Encoder(const char* path, int width, int height, int quality, bool progressive) {
    file = std::fopen(path, "wb");
    if (!file) Die(std::string("cannot create ") + path);
    c.err = &err.mgr;
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
  }
  ~Encoder() {
    jpeg_destroy_compress(&c);
    if (file) std::fclose(file);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void WriteRows(JSAMPROW* rows, int count) {
    int done = 0;
    while (done < count)
      done += static_cast<int>(jpeg_write_scanlines(&c, rows + done, static_cast<JDIMENSION>(count - done)));
  }
  void Finish() {
    jpeg_finish_compress(&c);
    if (std::fclose(file) != 0) Die("write error");
    file = nullptr;
  }
};

// 14-byte file header, 40-byte information header and (8-bit) the
// 256-entry colour table: 236 gray levels, the rest zero.
inline std::vector<std::uint8_t> BmpHeader(int width, int height, bool gray, const std::vector<std::uint8_t>& palette) {
  const std::size_t stride = BmpStride(width, gray ? 8 : 24);
  const std::size_t table = gray ? 1024 : 0;
  const std::size_t offset = 54 + table;
  const std::size_t image = stride * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> h(offset, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    h[at] = static_cast<std::uint8_t>(v);
    h[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  h[0] = 'B';
  h[1] = 'M';
  put32(2, static_cast<std::uint32_t>(offset + image));
  put32(10, static_cast<std::uint32_t>(offset));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, gray ? 8 : 24);
  put32(34, static_cast<std::uint32_t>(image));
  put32(46, gray ? 256 : 0);
  if (gray) {
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
      h[54 + 4 * i] = h[55 + 4 * i] = h[56 + 4 * i] = palette[i];
    }
  }
  return h;
}

// Expands `width` colour indexes into blue-green-red through the gray table.
inline void ExpandGray(const std::uint8_t* src, std::uint8_t* dst, int width,
                       const std::vector<std::uint8_t>& palette) {
  for (int x = 0; x < width; ++x) {
    const std::uint8_t v = palette[src[x]];
    dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
  }
}

// Mirrors one row of 3-byte pixels in place.
inline void MirrorRow(std::uint8_t* row, int width) {
  std::uint8_t* a = row;
  std::uint8_t* b = row + 3 * static_cast<std::size_t>(width - 1);
  while (a < b) {
    std::uint8_t t0 = a[0], t1 = a[1], t2 = a[2];
    a[0] = b[0];
    a[1] = b[1];
    a[2] = b[2];
    b[0] = t0;
    b[1] = t1;
    b[2] = t2;
    a += 3;
    b -= 3;
  }
}

// Copies a row of 3-byte pixels mirrored.
inline void MirrorCopy(const std::uint8_t* src, std::uint8_t* dst, int width) {
  const std::uint8_t* s = src + 3 * static_cast<std::size_t>(width - 1);
  for (int x = 0; x < width; ++x, s -= 3, dst += 3) {
    dst[0] = s[0];
    dst[1] = s[1];
    dst[2] = s[2];
  }
}

struct DivPlan {
  int width = 0, height = 0;
  std::vector<int> columns, rows;  // source index of each target column / row
};

// Target size round(W/f) x round(H/f); target (x, y) = source (round(x f), round(y f)).
inline DivPlan PlanDiv(int width, int height, double factor) {
  const long double f = factor;
  if (factor < 0.9999999999 || RoundHalfEven(f) >= width || RoundHalfEven(f) >= height)
    Die("downscale refused for this size");
  DivPlan p;
  p.width = static_cast<int>(RoundHalfEven(width / f));
  p.height = static_cast<int>(RoundHalfEven(height / f));
  for (int x = 0; x < p.width; ++x) p.columns.push_back(static_cast<int>(RoundHalfEven(x * f)));
  for (int y = 0; y < p.height; ++y) p.rows.push_back(static_cast<int>(RoundHalfEven(y * f)));
  return p;
}

inline void SampleRow(const std::uint8_t* src, std::uint8_t* dst, const std::vector<int>& columns) {
  for (int c : columns) {
    const std::uint8_t* s = src + 3 * static_cast<std::size_t>(c);
    dst[0] = s[0];
    dst[1] = s[1];
    dst[2] = s[2];
    dst += 3;
  }
}

struct Args {
  Operation op;
  const char* input = nullptr;
  const char* output = nullptr;
  int quality = 70;
};

inline Args ParseArgs(int argc, char** argv, const char* name) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s OP in.jpg out [Q]\n"
                 "  OP: to_BMP flip_horz flip_vert rot_90 rot_180 rot_270 div_2 div_4 div_8 div_16\n",
                 name);
    std::exit(2);
  }
  Args a;
  a.op = ParseOperation(argv[1]);
  a.input = argv[2];
  a.output = argv[3];
  if (argc > 4) a.quality = std::atoi(argv[4]);
  return a;
}

}  // namespace floorref
