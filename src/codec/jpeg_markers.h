// The marker segments of a JPEG file that carry no picture: APPn and COM, as
// read from a file's header and as handed to the encoder to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// The APPn and COM segments ahead of the first scan, in file order. The walk
// stops at the first scan, at the end of the image, or where the bytes stop
// being a chain of marker segments (a segment whose length runs past the end
// of the file is left out): `complete` tells whether it reached a scan.
std::vector<JpegSegmentView> HeaderSegments(std::span<const std::uint8_t> file, bool* complete = nullptr);

}  // namespace plorix
