// The marker segments of a JPEG file that carry no picture: APPn and COM, as
// read from a file's header and as handed to the encoder to write; and the
// frame header peeked at without decoding, for planning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "os/read_file.h"

namespace plorix {

// A segment's marker code (0xE0 to 0xEF for APPn, 0xFE for COM) and the bytes
// after its length field.
struct JpegSegmentView {
  std::uint8_t code = 0;
  std::span<const std::uint8_t> payload;
};

struct JpegMarker {
  std::uint8_t code = 0;
  std::vector<std::uint8_t> payload;  // at most kMaxMarkerPayload bytes
};

inline constexpr std::size_t kMaxMarkerPayload = 65533;

struct JpegFrameInfo {
  int width = 0;
  int height = 0;
  int components = 0;
  // The picture's coding unit in pixels (its MCU): 8 x 8 for one component,
  // else 8 times the largest sampling factors; a move of the coded blocks is
  // perfect only where every edge it brings inwards is whole units.
  int unitWidth = 8;
  int unitHeight = 8;
  bool progressive = false;
  bool arithmetic = false;     // coded arithmetically, not by Huffman tables
  bool multipleScans = false;  // progressive, or a first scan without every component
  // Blocks of 8x8 coefficients the decoder's whole-image buffer holds for a
  // multi-scan decode (every component, padded to whole MCUs).
  std::uint64_t coefficientBlocks = 0;
  // The same count whatever the scans: what a whole-picture buffer of the
  // coded blocks holds (a lossless turn keeps one, or two).
  std::uint64_t pictureBlocks = 0;
};

// What one walk of a file's head finds, up to its first start of scan,
// read without the library and passing over bytes between markers as the
// library does.
struct JpegHead {
  // The frame, where the walk reached a scan after a frame of some size.
  std::optional<JpegFrameInfo> frame;
  bool complete = false;  // the walk reached a start of scan
};

// The head of `file` (its first bytes, or all of them). Each APPn and COM
// segment on the way is handed to `segment`, where given, in file order;
// nothing is kept of them, however many there are. Where the bytes stop
// being a chain of marker segments (a length that runs past them, a marker
// the library refuses) the walk stops too, and a segment that runs past
// the bytes is left out.
JpegHead ReadJpegHead(std::span<const std::uint8_t> file,
                      const std::function<void(const JpegSegmentView&)>& segment = {});

// Where a decode stops reading a JPEG stream: just past the end-of-image
// marker that ends its last scan. The walk follows libjpeg's reading: marker
// segments by their lengths (an EXIF thumbnail's own end marker is inside
// one), entropy-coded data by its byte stuffing, garbage between markers
// skipped, so the point is never before the library's last byte (nor
// before what a header segment too short for its tables has it read). A stream
// the walk does not know to its end (no start-of-image marker first, a
// marker the library refuses) ends only with the file. Fed a file's first
// bytes as they are read, the same bytes and more each time.
class JpegStreamEnd {
 public:
  ContentEnd Look(std::span<const std::uint8_t> read);
  // The start-of-scan markers the walk has met so far: each is a pass the
  // decoder makes over the picture.
  int Scans() const noexcept { return scans_; }

 private:
  enum class Mode { Start, Markers, Entropy, Found, FileEnd };
  Mode mode_ = Mode::Start;
  std::size_t at_ = 0;      // where the walk goes on
  std::size_t readTo_ = 0;  // the library may read this far whatever it meets
  std::size_t end_ = 0;
  int scans_ = 0;
};

// The scans of a whole stream as the walk above meets them, up to its end.
int JpegScanCount(std::span<const std::uint8_t> stream);

}  // namespace plorix
