// Decoding: the stored bytes of a JPEG file with the facts of its header, read
// once when they are stored, and their decode into a TBitmap. A colour file
// becomes a bitmap whose pixels are decoded when they are first needed (a row
// source over the stored bytes); grayscale and four-component files are
// decoded at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/read_file.h"
#include "pixels/bitmap.h"
#include "pixels/frame_pool.h"

namespace plorix {

class JpegWarnings;

// How the decoder gives a file's pixels.
enum class JpegOutput {
  Colour,  // three components, straight to blue, green, red
  Gray,    // one component: 236 gray levels, 8 bits per pixel
  Cmyk,    // four components, converted to blue, green, red here
};

// What the header of a file says, as far as the system needs it.
struct JpegHeader {
  int width = 0;
  int height = 0;
  bool grayscale = false;      // the file's colour space is grayscale
  bool multipleScans = false;  // progressive, or components in separate scans
  JpegOutput output = JpegOutput::Colour;
  // What a multi-scan decode keeps in coefficient arrays on top of the
  // bitmap; none when the count does not fit in a size.
  std::optional<std::size_t> coefficientBytes;
};

// The stored JPEG bytes: a file read into a block of its own, or bytes handed
// over or encoded as a vector; and, once parsed, the facts of their header.
class StoredJpeg {
 public:
  StoredJpeg();
  explicit StoredJpeg(std::vector<std::uint8_t> bytes);
  explicit StoredJpeg(FileContent file);
  ~StoredJpeg();
  StoredJpeg(const StoredJpeg&) = delete;
  StoredJpeg& operator=(const StoredJpeg&) = delete;

  const std::uint8_t* data() const noexcept { return inVector_ ? vector_.data() : file_.bytes.get(); }
  std::size_t size() const noexcept { return inVector_ ? vector_.size() : file_.size; }
  bool empty() const noexcept { return size() == 0; }

  // Reads the header once (EJPEG on a bad one); nothing when there are no
  // bytes, whose error shows at decode.
  void ParseHeader();
  const std::optional<JpegHeader>& Header() const noexcept { return header_; }

  // The log of the warnings that decoding these bytes met, on any thread.
  // The bytes do not change with it, hence a log held apart.
  const std::shared_ptr<JpegWarnings>& Warnings() const noexcept { return warnings_; }

 private:
  std::vector<std::uint8_t> vector_;
  FileContent file_;
  bool inVector_ = true;
  std::optional<JpegHeader> header_;
  std::shared_ptr<JpegWarnings> warnings_;
};

// A decode at num/denom of the stored size (1/1, 1/2, 1/4, 1/8, or M/8 for
// M from 1 to 8), as the library's scaled decoding gives it (each side
// rounded up), brought to exactly width x height: columns and rows beyond
// them are dropped from the right and the bottom, and one the decode is short
// of repeats the last. At num/denom 1 the picture is decoded whole as it is
// stored, and the size is not read.
struct DecodeScale {
  int denom = 1;
  int width = 0;
  int height = 0;
  int num = 1;
  bool Whole() const noexcept { return num == denom; }
  bool operator==(const DecodeScale&) const = default;
};

// Decodes into `target`. The header facts decide the decode settings and the
// file's one memory check (EOutOfMemory when the decoded picture, with the
// coefficients a multi-scan decode keeps, does not fit in the pool's budget,
// or in one read now without a pool); bytes without parsed facts are parsed
// now, so their error is raised here. A colour file's pixels are decoded when
// first read, into frames lent by `pool` where a frame is needed, and its
// faults inside the image data are raised there. `scale` reduces the picture
// as it is decoded; the memory check counts the reduced picture.
void DecodeJpeg(const std::shared_ptr<const StoredJpeg>& stored, TBitmap& target, const FramePool* pool,
                const DecodeScale& scale = {});

// The codes a warnings log holds, ascending; none without a log.
std::vector<int> WarningCodes(const JpegWarnings* log);

}  // namespace plorix
