#include "codec/jpeg_markers.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plorix {
namespace {

int Word(std::span<const std::uint8_t> b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

bool IsFrameMarker(int marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::vector<JpegSegmentView> HeaderSegments(std::span<const std::uint8_t> file, bool* complete) {
  std::vector<JpegSegmentView> segments;
  ForEachHeaderSegment(
      file, [&](const JpegSegmentView& s) { segments.push_back(s); }, complete);
  return segments;
}

void ForEachHeaderSegment(std::span<const std::uint8_t> file, const std::function<void(const JpegSegmentView&)>& take,
                          bool* complete) {
  if (complete) *complete = false;
  if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) return;
  std::size_t at = 2;
  while (at < file.size()) {
    if (file[at] != 0xFF) return;
    while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes
    if (at >= file.size()) return;
    const std::uint8_t code = file[at++];
    if (code == 0xDA) {
      if (complete) *complete = true;
      return;
    }
    if (code == 0xD9 || code == 0x00) return;
    // Markers without a length: TEM and the restart markers.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    if (file.size() - at < 2) return;
    const std::size_t length = (std::size_t{file[at]} << 8) | file[at + 1];
    if (length < 2 || length > file.size() - at) return;
    if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) take({code, file.subspan(at + 2, length - 2)});
    at += length;
  }
}

bool PeekJpegHeader(std::span<const std::uint8_t> head, JpegFrameInfo* info) {
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return false;
  std::size_t at = 2;
  bool haveFrame = false;
  bool progressive = false;
  int hMax = 1, vMax = 1;
  std::vector<std::pair<int, int>> sampling;
  while (at + 4 <= head.size()) {
    if (head[at] != 0xFF) {  // stray bytes, which the library skips with a warning
      ++at;
      continue;
    }
    const int marker = head[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x00) {  // a stuffed zero where no data stands: skipped too
      at += 2;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without length
      at += 2;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(Word(head, at + 2));
    if (length < 2) return false;
    const std::size_t body = at + 4;
    if (IsFrameMarker(marker)) {
      if (body + 6 > head.size()) return false;
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      info->progressive = progressive;
      info->arithmetic = marker >= 0xC9;
      info->height = Word(head, body + 1);
      info->width = Word(head, body + 3);
      info->components = head[body + 5];
      if (body + 6 + 3 * static_cast<std::size_t>(info->components) > head.size()) return false;
      sampling.clear();
      for (int c = 0; c < info->components; ++c) {
        const int factors = head[body + 6 + 3 * static_cast<std::size_t>(c) + 1];
        const int h = std::max(factors >> 4, 1), v = std::max(factors & 15, 1);
        sampling.emplace_back(h, v);
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
      }
      haveFrame = true;
    } else if (marker == 0xDA) {  // start of scan: the decoder decides here
      if (!haveFrame || body >= head.size()) return false;
      const int inScan = head[body];
      info->multipleScans = progressive || inScan < info->components;
      info->pictureBlocks = 0;
      const std::uint64_t mcuWide = (static_cast<std::uint64_t>(info->width) + 8 * hMax - 1) / (8 * hMax);
      const std::uint64_t mcuHigh = (static_cast<std::uint64_t>(info->height) + 8 * vMax - 1) / (8 * vMax);
      for (const auto& [h, v] : sampling)
        info->pictureBlocks += mcuWide * static_cast<std::uint64_t>(h) * mcuHigh * static_cast<std::uint64_t>(v);
      info->coefficientBlocks = info->multipleScans ? info->pictureBlocks : 0;
      info->unitWidth = info->components == 1 ? 8 : 8 * hMax;
      info->unitHeight = info->components == 1 ? 8 : 8 * vMax;
      return info->width > 0 && info->height > 0 && info->components > 0;
    } else if (marker == 0xD9) {
      return false;
    }
    at += 2 + length;
  }
  return false;
}

namespace {

// The first 0xFF at or after `from`, or the end of `b`.
std::size_t NextFF(std::span<const std::uint8_t> b, std::size_t from) {
  if (from >= b.size()) return b.size();
  const void* p = std::memchr(b.data() + from, 0xFF, b.size() - from);
  return p ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - b.data()) : b.size();
}

bool IsRestart(int code) { return code >= 0xD0 && code <= 0xD7; }

// The most a segment's reading can go past the segment's declared end: a
// quantization table of 16-bit entries (128 bytes) after its id byte.
constexpr std::size_t kLongestOverread = 129;

}  // namespace

ContentEnd JpegStreamEnd::Look(std::span<const std::uint8_t> b) {
  using Kind = ContentEnd::Kind;
  if (mode_ == Mode::Start) {
    if (b.size() < 2) return {};
    // The library reads the start-of-image marker as the first two bytes,
    // or refuses the file.
    if (b[0] != 0xFF || b[1] != 0xD8)
      mode_ = Mode::FileEnd;
    else
      mode_ = Mode::Markers;
    at_ = 2;
  }
  for (;;) {
    if (mode_ == Mode::Found) return end_ <= b.size() ? ContentEnd{Kind::At, end_} : ContentEnd{};
    if (mode_ == Mode::FileEnd) return {Kind::FileEnd, 0};
    // The next marker: its 0xFF, any fill bytes, then its code. Between
    // markers anything else is garbage the library skips; inside entropy-
    // coded data 0xFF 0x00 is a stuffed data byte.
    const std::size_t ff = NextFF(b, at_);
    if (ff >= b.size()) {
      at_ = std::max(at_, b.size());
      return {};
    }
    std::size_t code = ff + 1;
    while (code < b.size() && b[code] == 0xFF) ++code;
    if (code >= b.size()) {
      at_ = code - 1;  // the last 0xFF: its code is still to come
      return {};
    }
    const int marker = b[code];
    if (marker == 0x00) {
      at_ = code + 1;
      continue;
    }
    if (mode_ == Mode::Entropy && (marker < 0xC0 || IsRestart(marker))) {
      // The decoder takes restart markers in its stride and skips the
      // others below SOF0 while resynchronising, or fails on them.
      at_ = code + 1;
      continue;
    }
    if (marker == 0xD9) {
      end_ = std::max(code + 1, readTo_);
      mode_ = Mode::Found;
      continue;
    }
    if (marker == 0x01 || IsRestart(marker)) {  // no length
      at_ = code + 1;
      mode_ = Mode::Markers;
      continue;
    }
    // A second start of image, or a code below SOF0: the library fails
    // there, and nothing after it is worth a walk.
    if (marker == 0xD8 || marker < 0xC0) {
      mode_ = Mode::FileEnd;
      continue;
    }
    if (b.size() - code < 3) {
      at_ = ff;
      return {};
    }
    const std::size_t length = (std::size_t{b[code + 1]} << 8) | b[code + 2];
    if (length < 2) {
      mode_ = Mode::FileEnd;
      continue;
    }
    at_ = code + 1 + length;
    // The library reads a quantization table, and a frame header's first
    // fields, whole before it checks them against the segment's length: a
    // length too short for them has it read on past the segment (and then
    // fail by what it read there).
    if (marker == 0xDB || IsFrameMarker(marker)) readTo_ = std::max(readTo_, at_ + kLongestOverread);
    if (marker == 0xDA) ++scans_;
    mode_ = marker == 0xDA ? Mode::Entropy : Mode::Markers;
  }
}

int JpegScanCount(std::span<const std::uint8_t> stream) {
  JpegStreamEnd walk;
  walk.Look(stream);
  return walk.Scans();
}

}  // namespace plorix
