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

bool IsRestart(int code) { return code >= 0xD0 && code <= 0xD7; }

// Markers that stand alone, without a length: TEM and the restart markers.
bool HasNoLength(int code) { return code == 0x01 || IsRestart(code); }

// The first 0xFF at or after `from`, or the end of `b`.
std::size_t NextFF(std::span<const std::uint8_t> b, std::size_t from) {
  if (from >= b.size()) return b.size();
  const void* p = std::memchr(b.data() + from, 0xFF, b.size() - from);
  return p ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - b.data()) : b.size();
}

// The next marker from `from`, found as libjpeg finds it: anything but 0xFF
// is passed over (garbage between markers, or entropy-coded data), then any
// fill bytes 0xFF, and 0xFF 0x00 is a stuffed data byte, no marker. Inside
// entropy-coded data (`entropy`) the decoder also takes restart markers in
// its stride and skips the other codes below SOF0 while resynchronising.
// The one walker of markers: the header's segments, the frame, and where a
// stream ends are all found through it.
struct MarkerFound {
  bool found = false;
  std::size_t ff = 0;    // its 0xFF
  std::size_t code = 0;  // its code byte; the segment's length follows
  // Not found: where to look again once more bytes are there (the bytes
  // end inside a marker's fill bytes, or before any).
  std::size_t resume = 0;
};
MarkerFound FindMarker(std::span<const std::uint8_t> b, std::size_t from, bool entropy) {
  std::size_t at = from;
  for (;;) {
    const std::size_t ff = NextFF(b, at);
    if (ff >= b.size()) return {false, 0, 0, std::max(at, b.size())};
    std::size_t code = ff + 1;
    while (code < b.size() && b[code] == 0xFF) ++code;
    if (code >= b.size()) return {false, 0, 0, code - 1};  // the last 0xFF: its code is still to come
    const int marker = b[code];
    if (marker == 0x00 || (entropy && (marker < 0xC0 || IsRestart(marker)))) {
      at = code + 1;
      continue;
    }
    return {true, ff, code, 0};
  }
}

// Walks a header from its start-of-image marker up to its first scan, as
// the library reads it, handing each marker segment (code and payload) to
// `take`, which may stop the walk by returning false. True when the walk
// reached a start of scan (`take` saw its segment); false where the bytes
// end first, stop being a chain of segments (a length that runs past them,
// a marker the library refuses), or the image ends.
template <class Take>
bool WalkHeader(std::span<const std::uint8_t> file, Take&& take) {
  if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) return false;
  std::size_t at = 2;
  for (;;) {
    const MarkerFound m = FindMarker(file, at, false);
    if (!m.found) return false;
    const int code = file[m.code];
    if (code == 0xD9 || code == 0xD8 || (code < 0xC0 && !HasNoLength(code))) return false;
    if (HasNoLength(code)) {
      at = m.code + 1;
      continue;
    }
    if (file.size() - m.code < 3) return false;
    const std::size_t length = static_cast<std::size_t>(Word(file, m.code + 1));
    if (length < 2 || length > file.size() - m.code - 1) return false;
    if (!take(JpegSegmentView{static_cast<std::uint8_t>(code), file.subspan(m.code + 3, length - 2)})) return false;
    if (code == 0xDA) return true;
    at = m.code + 1 + length;
  }
}

}  // namespace

JpegHead ReadJpegHead(std::span<const std::uint8_t> file, const std::function<void(const JpegSegmentView&)>& segment) {
  JpegHead head;
  // A frame or first scan the library would refuse leaves the head
  // without a frame, whatever follows; the walk goes on for the segments.
  bool haveFrame = false;
  bool broken = false;
  int hMax = 1, vMax = 1;
  std::vector<std::pair<int, int>> sampling;
  JpegFrameInfo frame;
  head.complete = WalkHeader(file, [&](const JpegSegmentView& s) {
    const std::span<const std::uint8_t> body = s.payload;
    if ((s.code >= 0xE0 && s.code <= 0xEF) || s.code == 0xFE) {
      if (segment) segment(s);
    } else if (IsFrameMarker(s.code)) {
      if (body.size() < 6) {
        broken = true;
        return true;
      }
      frame.progressive = s.code == 0xC2 || s.code == 0xC6 || s.code == 0xCA || s.code == 0xCE;
      frame.arithmetic = s.code >= 0xC9;
      frame.height = Word(body, 1);
      frame.width = Word(body, 3);
      frame.components = body[5];
      if (6 + 3 * static_cast<std::size_t>(frame.components) > body.size()) {
        broken = true;
        return true;
      }
      sampling.clear();
      hMax = vMax = 1;
      for (int c = 0; c < frame.components; ++c) {
        const int factors = body[6 + 3 * static_cast<std::size_t>(c) + 1];
        const int h = std::max(factors >> 4, 1), v = std::max(factors & 15, 1);
        sampling.emplace_back(h, v);
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
      }
      haveFrame = true;
    } else if (s.code == 0xDA) {  // start of scan: the decoder decides here
      if (!haveFrame || body.empty())
        broken = true;
      else
        frame.multipleScans = frame.progressive || body[0] < frame.components;
    }
    return true;
  });
  if (!head.complete || broken || !haveFrame || frame.width <= 0 || frame.height <= 0 || frame.components <= 0)
    return head;
  const std::uint64_t mcuWide = (static_cast<std::uint64_t>(frame.width) + 8 * hMax - 1) / (8 * hMax);
  const std::uint64_t mcuHigh = (static_cast<std::uint64_t>(frame.height) + 8 * vMax - 1) / (8 * vMax);
  for (const auto& [h, v] : sampling)
    frame.pictureBlocks += mcuWide * static_cast<std::uint64_t>(h) * mcuHigh * static_cast<std::uint64_t>(v);
  frame.coefficientBlocks = frame.multipleScans ? frame.pictureBlocks : 0;
  frame.unitWidth = frame.components == 1 ? 8 : 8 * hMax;
  frame.unitHeight = frame.components == 1 ? 8 : 8 * vMax;
  head.frame = frame;
  return head;
}

namespace {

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
    const MarkerFound m = FindMarker(b, at_, mode_ == Mode::Entropy);
    if (!m.found) {
      at_ = m.resume;
      return {};
    }
    const std::size_t code = m.code;
    const int marker = b[code];
    if (marker == 0xD9) {
      end_ = std::max(code + 1, readTo_);
      mode_ = Mode::Found;
      continue;
    }
    if (HasNoLength(marker)) {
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
      at_ = m.ff;
      return {};
    }
    const std::size_t length = static_cast<std::size_t>(Word(b, code + 1));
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
