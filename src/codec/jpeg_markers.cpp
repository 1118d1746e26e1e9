#include "codec/jpeg_markers.h"

namespace plorix {

std::vector<JpegSegmentView> HeaderSegments(std::span<const std::uint8_t> file, bool* complete) {
  std::vector<JpegSegmentView> segments;
  if (complete) *complete = false;
  if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) return segments;
  std::size_t at = 2;
  while (at < file.size()) {
    if (file[at] != 0xFF) return segments;
    while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes
    if (at >= file.size()) return segments;
    const std::uint8_t code = file[at++];
    if (code == 0xDA) {
      if (complete) *complete = true;
      return segments;
    }
    if (code == 0xD9 || code == 0x00) return segments;
    // Markers without a length: TEM and the restart markers.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (file.size() - at < 2) return segments;
    const std::size_t length = (std::size_t{file[at]} << 8) | file[at + 1];
    if (length < 2 || length > file.size() - at) return segments;
    if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE)
      segments.push_back({code, file.subspan(at + 2, length - 2)});
    at += length;
  }
  return segments;
}

}  // namespace plorix
