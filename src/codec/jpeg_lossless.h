// Flips and turns of a whole JPEG stream without decoding it: the coded
// blocks are moved by TurboJPEG's transform (tjTransform), never by code of
// ours, and only where the move is perfect (no edge block is trimmed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/jpeg_markers.h"
#include "os/atomic_file.h"
#include "pixels/orientation.h"

namespace plorix {

struct LosslessOptions {
  bool progressive = false;  // the output written in several scans, as a progressive source came
  bool jfif = true;          // the library's JFIF header kept (an EXIF thumbnail needs none)
};

// A whole stream, with what the walks of our own found in it as it was
// read: the frame from its head (none where the head has none a decode
// would take) and the scans up to its end.
struct CodedStream {
  std::span<const std::uint8_t> bytes;
  std::optional<JpegFrameInfo> frame;
  int scans = 0;
};

// A stream moved by a turn, or the reason it was not.
class LosslessJpeg {
 public:
  // False when the turn was not done: `Why` then says why, for people
  // (the picture's size and the edge that is no whole number of blocks, a
  // kind of stream the library's transform does not take, a fault in the
  // data), or is empty where the decode that follows refuses the file in
  // its own words (more scans than any decode reads).
  bool Done() const noexcept { return size_ > 0; }
  const std::string& Why() const noexcept { return why_; }

  // The moved stream: its start-of-image and JFIF header, the coded picture.
  std::span<const std::uint8_t> Bytes() const noexcept { return {data_.get(), size_}; }
  // Writes the moved stream with `markers` after its JFIF header, where the
  // encoder writes them, so that both ways give the same order of segments.
  void WriteTo(AtomicFileWriter& writer, std::span<const JpegMarker> markers) const;
  // The same into memory.
  std::vector<std::uint8_t> ToVector(std::span<const JpegMarker> markers = {}) const;

  struct Free {
    void operator()(std::uint8_t* p) const noexcept;
  };

 private:
  friend LosslessJpeg TurnLosslessly(const CodedStream&, const PictureTurn&, const LosslessOptions&);
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t markersAt_ = 0;  // where carried segments go: after the JFIF header
  std::string why_;
};

// `jpeg` moved by `turn`. Not done when the turn cannot be
// perfect for the picture's size and sampling, when the stream is no
// YCbCr or grayscale picture, or when the library meets any fault or
// warning in its data: the caller then re-encodes, which reports such
// faults as every decode does. The memory it needs is checked first
// (EOutOfMemory).
LosslessJpeg TurnLosslessly(const CodedStream& jpeg, const PictureTurn& turn, const LosslessOptions& options = {});

// The room a move's output starts in, and whether the largest stream the
// move can make of `pictureBlocks` blocks can be held at all where the
// library counts sizes up to `libraryMost` bytes (its unsigned long, and
// half the address space, since it doubles its buffer to grow it). The
// room never passes what one allocation of the library's gives.
struct MoveRoom {
  std::size_t start = 0;
  bool holdable = false;
};
MoveRoom RoomForMove(std::uint64_t sourceBytes, std::uint64_t pictureBlocks, std::uint64_t libraryMost);

// What a lossless turn of a stream with this frame holds at its peak
// besides the source's bytes: the picture's coded blocks once, twice where
// the library needs a second buffer to move them into, and the output.
std::uint64_t LosslessWorkBytes(const JpegFrameInfo& frame, std::uint64_t sourceBytes, const PictureTurn& turn);

}  // namespace plorix
