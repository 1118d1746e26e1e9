/*
 * Gives the tests byte-level file access, generated pictures and JPEG files with chosen
 * properties, so that the cases need no stored fixtures. Pictures travel as Image values: a
 * generator fills one, EncodeJpeg turns it into a file in memory, and the scan helpers cut and
 * extend those bytes by walking JPEG markers, without decoding. DecodeJpeg and ReadPnm lead back
 * to pixels for comparison. The rest reads text output and settings, and changes the environment
 * for the life of an object. The helpers keep no state between calls, and bad input is mostly
 * reported by a standard exception, which fails the calling test.
 */
#include "support/test_support.h"

#include <jpeglib.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace plorix::test {

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// The noise comes from a linear congruential generator stepped once a pixel in row order, so the
// same size and seed give the same bytes wherever the C library's sine agrees. Changing the loop
// order or adding a step changes every later pixel.
Image PhotoLike(int width, int height, unsigned seed) {
  Image img{width, height, 3, Bytes(static_cast<size_t>(width) * height * 3)};
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // Three high bits give 0 to 7, shifted to -3 to 4. The same noise goes into all three
      // channels, so it varies brightness rather than hue.
      const int noise = static_cast<int>((state >> 24) & 7) - 3;
      // A picture one pixel wide or high would divide by zero here, hence the fixed 0.
      const double fx = width > 1 ? double(x) / (width - 1) : 0.0;
      const double fy = height > 1 ? double(y) / (height - 1) : 0.0;
      int b = static_cast<int>(200 * fy + 30 * std::sin(x * 0.05 + seed)) + noise;
      int g = static_cast<int>(120 + 100 * std::sin(fx * 3.1 + fy * 2.0 + seed)) + noise;
      // The checkerboard of 16-pixel squares gives hard edges: at x=16, y=0 the sum is 1 and red
      // gains 25, at x=16, y=16 it is 2 and red gains nothing.
      int r = static_cast<int>(220 * fx) + ((x / 16 + y / 16) % 2 ? 25 : 0) + noise;
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
  }
  return img;
}

Image GrayLike(int width, int height, unsigned seed) {
  Image img{width, height, 1, Bytes(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Runs from 0 at the left edge to 255 at the right; max keeps a width of 1 from dividing by
      // zero.
      int v = (x * 255) / std::max(1, width - 1);
      // Inverts every third 8-pixel tile along a diagonal. With seed 1, the tile at x=16, y=0
      // gives 2+0+1=3 and is inverted, while its left neighbour gives 2 and is not.
      if (((x / 8) + (y / 8) + static_cast<int>(seed)) % 3 == 0) v = 255 - v;
      img.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  return img;
}

Bytes EncodeJpeg(const Image& image, const JpegOptions& options) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before the create call, which may already report through
  // it. The standard one ends the process on a fatal error, so no exception comes out of here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  c.input_components = image.components;
  c.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.components == 4 ? JCS_CMYK : JCS_EXT_BGR;
  // Picks the file's colour space from in_color_space, so that must be set first. It also resets
  // the coding parameters, so every option has to be applied after it.
  jpeg_set_defaults(&c);
  if (image.components == 4) {
    if (options.ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    // Must follow jpeg_set_colorspace, which sets this flag itself for CMYK and YCCK and would
    // undo the option.
    c.write_Adobe_marker = options.adobeMarker ? TRUE : FALSE;
  }
  jpeg_set_quality(&c, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&c);
  if (options.arithmetic) c.arith_code = TRUE;
  if (options.optimize) c.optimize_coding = TRUE;
  jpeg_start_compress(&c, TRUE);
  const size_t stride = static_cast<size_t>(image.width) * image.components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&image.pixels[c.next_scanline * stride]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Only finishing flushes the last bytes and stores the final address and length in buf and size;
  // neither may be read earlier. Destroying the compressor leaves the buffer to the caller, hence
  // the free after the copy.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

Image DecodeJpeg(const Bytes& jpeg, int components) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // Belongs between the two calls around it: reading the header sets a default output colour
  // space, and starting the decompression fixes the choice.
  d.out_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  Image img{static_cast<int>(d.output_width), static_cast<int>(d.output_height), components, {}};
  const size_t stride = static_cast<size_t>(img.width) * img.components;
  img.pixels.resize(stride * img.height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &img.pixels[d.output_scanline * stride];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return img;
}

// Hops from segment to segment, starting after the two-byte start marker, until a frame marker
// decides. Input that ends early or loses marker alignment gives false.
bool IsProgressive(const Bytes& jpeg) {
  for (size_t i = 2; i + 1 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return false;
    const uint8_t m = jpeg[i + 1];
    if (m == 0xC2) return true;
    if (m == 0xC0 || m == 0xC1) return false;
    if (i + 3 >= jpeg.size()) return false;
    // The stored length counts its own two bytes but not the marker: a segment at 2 with length 16
    // leads to 2+2+16=20.
    i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  return false;
}

namespace {

// Offsets of the SOS markers of a JPEG file ending in its end marker.
std::vector<size_t> ScanOffsets(const Bytes& jpeg) {
  std::vector<size_t> scans;
  for (size_t i = 2; i + 3 < jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    const uint8_t m = jpeg[i + 1];
    // The end marker carries no length, so it has to be caught before one is used.
    if (m == 0xD9) break;
    const size_t length = static_cast<size_t>((jpeg[i + 2] << 8) | jpeg[i + 3]);
    if (m != 0xDA) {
      i += 2 + length;
      continue;
    }
    scans.push_back(i);
    // Entropy-coded data runs to the next marker other than a stuffed byte
    // or a restart marker.
    i += 2 + length;
    // Halts on the 0xFF itself, so that tables standing between two scans are walked as ordinary
    // segments by the outer loop. FF 00 and FF D3 are passed over, FF C4 stops it.
    while (i + 1 < jpeg.size() &&
           !(jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
      ++i;
  }
  return scans;
}

}  // namespace

int ScanCount(const Bytes& jpeg) { return static_cast<int>(ScanOffsets(jpeg).size()); }

Bytes WithScanCount(const Bytes& jpeg, int scans) {
  const std::vector<size_t> offsets = ScanOffsets(jpeg);
  if (offsets.empty() || jpeg.size() < 2 || jpeg[jpeg.size() - 2] != 0xFF || jpeg.back() != 0xD9)
    throw std::runtime_error("WithScanCount: not a complete multi-scan JPEG file");
  // From the last scan's marker up to the end marker: its header and its coded data, so each copy
  // is a full scan. With 3 scans present and 10 wanted, 7 copies are added; a file already holding
  // enough comes back unchanged.
  const Bytes last(jpeg.begin() + static_cast<std::ptrdiff_t>(offsets.back()), jpeg.end() - 2);
  Bytes out(jpeg.begin(), jpeg.end() - 2);
  for (int n = static_cast<int>(offsets.size()); n < scans; ++n) out.insert(out.end(), last.begin(), last.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Hands the quantized coefficients straight to libjpeg, with no pixels or transform, since no
// ordinary picture would yield such blocks.
Bytes LargestCoefficientsArithmetic(int side) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = c.image_height = static_cast<JDIMENSION>(side);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  c.arith_code = TRUE;
  jvirt_barray_ptr arrays[1];
  // Rounded up to whole blocks: a side of 20 gives 27/8=3.
  const JDIMENSION blocks = static_cast<JDIMENSION>((side + 7) / 8);
  arrays[0] = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, FALSE, blocks, blocks, 1);
  // Allocates the array requested above, so it cannot be filled before this call. The coding
  // itself happens in jpeg_finish_compress, so the values must be in place by then.
  jpeg_write_coefficients(&c, arrays);
  for (JDIMENSION row = 0; row < blocks; ++row) {
    JBLOCKARRAY line = (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), arrays[0], row, 1, TRUE);
    // The array was requested without zeroing, so all 64 entries of each block are written. Signs
    // alternate along a block and flip from one block to the next: in block 0, k=1 gives 1023 and
    // k=2 gives -1023.
    for (JDIMENSION b = 0; b < blocks; ++b)
      for (int k = 0; k < DCTSIZE2; ++k) line[0][b][k] = static_cast<JCOEF>(k == 0 ? 0 : ((k + b) % 2 ? 1023 : -1023));
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

Bytes WithSilentScans(const Bytes& progressiveGray, int scans) {
  const int had = ScanCount(progressiveGray);
  if (had < 2 || had > scans || progressiveGray.size() < 2 || progressiveGray.back() != 0xD9)
    throw std::runtime_error("WithSilentScans: not a progressive file with fewer scans");
  Bytes out(progressiveGray.begin(), progressiveGray.end() - 2);
  // AC table 1: one code, the 1-bit 0, for a run of 2^14 and more empty blocks.
  const Bytes table = {0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0};
  // Once is enough: a Huffman table stays in force for all later scans.
  out.insert(out.end(), table.begin(), table.end());
  // Component 1, AC table 1, coefficients 1 to 63, no approximation; then
  // the code and 14 bits of the run's length, all 0, padded with a 1.
  const Bytes scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x01, 0x01, 0x3F, 0x00, 0x00, 0x01};
  // Each scan adds 12 bytes whatever the picture's size. Its one run spans 2^14=16384 blocks, as
  // many as a 1024 x 1024 gray picture has.
  for (int n = had; n < scans; ++n) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// "a\r\nb" gives "a" and "b<no CR LF>", so a missing line end shows up in a comparison. A final CR
// LF adds no empty line, and empty text gives no lines.
std::vector<std::string> SplitCrLf(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(out.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

#if !defined(_WIN32)
// On Windows: tests/support/win32/folders.cpp.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
  // Copied before setenv, which may invalidate the pointer. had_ tells a variable that was empty
  // from one that was not set, so the destructor can restore either.
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}
#endif

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::string MaskedReport(const std::string& out) {
  std::string masked = out;
  const std::string lead = " in module plorix at ";
  for (std::size_t at = masked.find(lead); at != std::string::npos; at = masked.find(lead, at + 1)) {
    const std::size_t code = at + lead.size();
    // Too few characters remain for a code, and any later match would have fewer still.
    if (code + 8 > masked.size()) break;
    bool hex = true;
    for (std::size_t i = code; i < code + 8; ++i)
      hex = hex && (std::isdigit(static_cast<unsigned char>(masked[i])) || (masked[i] >= 'A' && masked[i] <= 'F'));
    // Same length in and out, so positions stay valid for the next search. Eight digits 0-9 or A-F
    // are needed; a code with lowercase letters stays as it is.
    if (hex) masked.replace(code, 8, "XXXXXXXX");
  }
  return masked;
}

// Reads four fields parted by white space: the type, width, height and largest value. A header cut
// short makes at() throw.
Image ReadPnm(const std::string& path) {
  const Bytes b = ReadFileBytes(path);
  std::size_t pos = 0;
  std::vector<std::string> fields;
  while (fields.size() < 4) {
    while (std::isspace(b.at(pos))) ++pos;
    std::string field;
    while (!std::isspace(b.at(pos))) field += static_cast<char>(b[pos++]);
    fields.push_back(field);
  }
  // Exactly one white-space byte ends the header. Skipping more would swallow pixels whose value
  // happens to be that of a space or line feed.
  ++pos;
  Image img{std::stoi(fields[1]), std::stoi(fields[2]), 3, {}};
  const bool gray = fields[0] == "P5";
  for (std::size_t i = pos; i < b.size(); ++i)
    for (int k = 0; k < (gray ? 3 : 1); ++k) img.pixels.push_back(b[i]);
  return img;
}

void WritePpm(const std::string& path, const Image& image) {
  const std::string header = (image.components == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
                             std::to_string(image.height) + "\n255\n";
  Bytes b(header.begin(), header.end());
  b.insert(b.end(), image.pixels.begin(), image.pixels.end());
  WriteFileBytes(path, b);
}

// The first matching line wins, and the key must start the line with "=" directly after it. "key="
// gives an empty string, which differs from the nullopt of a missing key.
std::optional<std::string> IniValue(const std::string& text, const std::string& section, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // getline splits at LF alone; a CR left on would spoil the section comparison and end up in
    // the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inSection = line == "[" + section + "]";
    } else if (inSection && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace plorix::test
