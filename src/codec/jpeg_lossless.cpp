#include "codec/jpeg_lossless.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

#include "codec/jpeg_errors.h"
#include "os/memory.h"

namespace plorix {
namespace {

// The library's name for each of the eight turns. Its quarter turns are
// clockwise: our counter-clockwise quarter is its 270 degrees.
struct TurnOperation {
  PictureTurn turn;
  TJXOP op;
};
constexpr std::array<TurnOperation, 8> kOperations{{
    {PictureTurn(), TJXOP_NONE},
    {PictureTurn::MirrorLeftRight(), TJXOP_HFLIP},
    {PictureTurn::MirrorTopBottom(), TJXOP_VFLIP},
    {PictureTurn::Transposition(), TJXOP_TRANSPOSE},
    {PictureTurn::Transposition().Then(PictureTurn::Half()), TJXOP_TRANSVERSE},
    {PictureTurn::QuarterClockwise(), TJXOP_ROT90},
    {PictureTurn::Half(), TJXOP_ROT180},
    {PictureTurn::QuarterCounterClockwise(), TJXOP_ROT270},
}};

TJXOP OperationOf(const PictureTurn& turn) {
  for (const TurnOperation& entry : kOperations)
    if (entry.turn == turn) return entry.op;
  return TJXOP_NONE;  // unreachable: the table holds every turn
}

// A moved picture's partial blocks must stay on its right and bottom edges,
// where a decoder crops them. In the turn's steps (a transposition or none,
// then mirrors) a mirror of the columns brings the source's right edge
// (its bottom one after a transposition) to the left; a mirror of the rows
// brings the bottom edge (the right one) to the top.
struct MovedEdges {
  bool right = false;
  bool bottom = false;
};
MovedEdges EdgesMoved(const PictureTurn& turn) {
  const PictureTurn::Steps steps = turn.InSteps();
  return steps.transpose ? MovedEdges{steps.mirrorY, steps.mirrorX} : MovedEdges{steps.mirrorX, steps.mirrorY};
}

// Why the turn cannot be perfect, or nothing when it can.
std::string Imperfection(int width, int height, int blockWide, int blockHigh, const PictureTurn& turn) {
  const MovedEdges moved = EdgesMoved(turn);
  const bool right = moved.right && width % blockWide != 0;
  const bool bottom = moved.bottom && height % blockHigh != 0;
  if (!right && !bottom) return {};
  std::string edge;
  if (right && bottom) {
    edge = "the right and bottom edges are not whole numbers of " + std::to_string(blockWide) + " x " +
           std::to_string(blockHigh) + "-pixel blocks";
  } else {
    edge = std::string(right ? "the right" : "the bottom") + " edge is not a whole number of " +
           std::to_string(right ? blockWide : blockHigh) + "-pixel blocks";
  }
  return std::to_string(width) + " x " + std::to_string(height) + " pixels: " + edge;
}

// One TurboJPEG transformer, freed on every path.
struct Handle {
  tjhandle h = tjInitTransform();
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) tjDestroy(h);
  }
  std::string Error() const { return h ? tjGetErrorStr2(h) : "TurboJPEG could not start"; }
};

constexpr std::uint8_t kJfifName[5] = {'J', 'F', 'I', 'F', 0};

// Where the segments after the start of image and the library's JFIF
// header begin (just after the start of image when it wrote none).
std::size_t AfterJfif(std::span<const std::uint8_t> out) {
  constexpr std::size_t kSoi = 2;
  if (out.size() < kSoi + 4 + sizeof kJfifName || out[kSoi] != 0xFF || out[kSoi + 1] != 0xE0) return kSoi;
  if (!std::equal(kJfifName, kJfifName + sizeof kJfifName, out.begin() + kSoi + 4)) return kSoi;
  const std::size_t length = std::size_t{out[kSoi + 2]} << 8 | out[kSoi + 3];
  return std::min(out.size(), kSoi + 2 + length);
}

// A segment as it stands in a file: its marker, its length, its payload.
void AppendSegment(std::vector<std::uint8_t>& out, const JpegMarker& marker) {
  const std::size_t size = std::min(marker.payload.size(), kMaxMarkerPayload);
  const std::size_t length = size + 2;
  const std::uint8_t head[4] = {0xFF, marker.code, static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length & 0xFF)};
  out.insert(out.end(), head, head + 4);
  out.insert(out.end(), marker.payload.begin(), marker.payload.begin() + static_cast<std::ptrdiff_t>(size));
}

// The most a moved block can take: 64 coefficients, each a Huffman code of
// at most 16 bits and at most 11 bits of value (a progressive output spreads
// no more over its scans, with their end-of-band runs), every byte of it
// possibly 0xFF and so stuffed with a zero. Far above any photo's, but a
// source coded arithmetically can hold blocks of the largest coefficients
// in a few bytes each, and such a file must not outgrow the room.
constexpr std::uint64_t kMostBytesPerBlock = 512;
// The output's own headers: its tables and every scan's header.
constexpr std::uint64_t kMostHeaderBytes = 64 * 1024;

// The sizes the library counts in and can double its buffer to.
std::uint64_t LibraryMost() {
  return std::min<std::uint64_t>(std::numeric_limits<unsigned long>::max(),
                                 std::numeric_limits<std::size_t>::max() / 2);
}

// The blocks of a picture of this size at most: every component with the
// largest sampling factors' padding.
std::uint64_t MostBlocks(int width, int height, int components) {
  const std::uint64_t wide = (static_cast<std::uint64_t>(width) + 31) / 8;
  const std::uint64_t high = (static_cast<std::uint64_t>(height) + 31) / 8;
  return wide * high * static_cast<std::uint64_t>(components);
}

}  // namespace

MoveRoom RoomForMove(std::uint64_t sourceBytes, std::uint64_t pictureBlocks, std::uint64_t libraryMost) {
  MoveRoom room;
  const std::uint64_t blocksMost = (libraryMost - std::min(libraryMost, kMostHeaderBytes)) / kMostBytesPerBlock;
  room.holdable = pictureBlocks <= blocksMost;
  // Room for the usual result up front (about the source's size); the
  // library grows it if need be, as far as the worst case above.
  const std::uint64_t usual = sourceBytes + sourceBytes / 8 + 4096;
  room.start = static_cast<std::size_t>(
      std::min<std::uint64_t>({usual, static_cast<std::uint64_t>(std::numeric_limits<int>::max()), libraryMost}));
  return room;
}

void LosslessJpeg::Free::operator()(std::uint8_t* p) const noexcept { tjFree(p); }

std::uint64_t LosslessWorkBytes(const JpegFrameInfo& frame, std::uint64_t sourceBytes, const PictureTurn& turn) {
  // 64 coefficients of 2 bytes a block. Only the identity and the mirror of
  // the columns move the blocks where they are.
  const bool inPlace = turn.Identity() || turn == PictureTurn::MirrorLeftRight();
  const std::uint64_t buffers = inPlace ? 1 : 2;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / 1024;
  const std::uint64_t blocks = std::min(frame.pictureBlocks, most);
  const std::uint64_t coefficients = blocks * 128 * buffers;
  // The output: about the source's size where Huffman tables coded it (the
  // standard ones cost a little more than a file's own), and the library's
  // tables and rows. Arithmetic coding can hold a block of the largest
  // coefficients in a few bytes that Huffman coding needs hundreds for: its
  // output is planned at the worst a block can take.
  const std::uint64_t usual = std::min(sourceBytes, most) + sourceBytes / 8 + (std::uint64_t{1} << 20);
  const std::uint64_t output =
      frame.arithmetic ? std::max(usual, blocks * kMostBytesPerBlock + kMostHeaderBytes) : usual;
  return coefficients + output;
}

LosslessJpeg TurnLosslessly(const CodedStream& stream, const PictureTurn& turn, const LosslessOptions& options) {
  const std::span<const std::uint8_t> jpeg = stream.bytes;
  LosslessJpeg result;
  Handle handle;
  if (!handle.h || jpeg.size() > std::numeric_limits<unsigned long>::max()) {
    result.why_ = "the lossless transform cannot take it";
    return result;
  }
  // The library's transform reads every scan over the whole picture before
  // it moves a block; a file past the limit is left to the decode, which
  // refuses it as it does without the move, after as much work.
  if (stream.scans > kMaxScans) return result;

  // The library's own reading of the colours and the sampling: its names
  // for them are what its transform takes.
  int width = 0, height = 0, subsamp = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsamp,
                          &colourspace) != 0) {
    result.why_ = "the lossless transform cannot read it (" + handle.Error() + ")";
    return result;
  }
  // Every output is YCbCr or gray, as the encoder writes it; other colour
  // spaces are converted, so they are re-encoded.
  if (colourspace != TJCS_YCbCr && colourspace != TJCS_GRAY) {
    result.why_ = "its colours are not stored as YCbCr or gray";
    return result;
  }
  if (subsamp < 0 || subsamp >= TJ_NUMSAMP) {
    result.why_ = "its chroma sampling is not one the lossless transform takes";
    return result;
  }
  // The coding unit as the frame lays it out, which the library's names
  // for samplings do not always tell (two layouts may share a name).
  const std::optional<JpegFrameInfo>& frame = stream.frame;
  result.why_ = frame ? Imperfection(width, height, frame->unitWidth, frame->unitHeight, turn)
                      : Imperfection(width, height, tjMCUWidth[subsamp], tjMCUHeight[subsamp], turn);
  if (!result.why_.empty()) return result;

  if (frame) EnsureAllocatable(LosslessWorkBytes(*frame, jpeg.size(), turn));
  const std::uint64_t blocks =
      frame ? frame->pictureBlocks : MostBlocks(width, height, colourspace == TJCS_GRAY ? 1 : 3);
  const MoveRoom room = RoomForMove(jpeg.size(), blocks, LibraryMost());
  if (!room.holdable) {
    result.why_ = "the picture could grow past what the lossless transform can hold";
    return result;
  }
  // The library is told the room that was allocated, never more: it writes
  // up to the size it is given before it grows the buffer.
  unsigned char* out = tjAlloc(static_cast<int>(room.start));
  unsigned long size = out ? static_cast<unsigned long>(room.start) : 0;

  tjtransform transform{};
  transform.op = OperationOf(turn);
  transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE | (options.progressive ? TJXOPT_PROGRESSIVE : 0);
  // A warning (a truncated or damaged stream) ends the transform: such a
  // file is decoded and re-encoded, which tells its warnings.
  unsigned char* const given = out;
  const int failed = tjTransform(handle.h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), 1, &out, &size,
                                 &transform, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS);
  // A result larger than the room given is in a buffer of the library's
  // own, which does not free the one it was given.
  if (out != given) tjFree(given);
  result.data_.reset(out);
  if (failed != 0 || size == 0) {
    result.data_.reset();
    result.why_ = "the lossless transform failed (" + handle.Error() + ")";
    return result;
  }
  result.size_ = size;
  result.markersAt_ = AfterJfif(result.Bytes());
  if (!options.jfif && result.markersAt_ > 2) {
    const std::span<const std::uint8_t> bytes = result.Bytes();
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(result.markersAt_), bytes.end(), result.data_.get() + 2);
    result.size_ -= result.markersAt_ - 2;
    result.markersAt_ = 2;
  }
  return result;
}

void LosslessJpeg::WriteTo(AtomicFileWriter& writer, std::span<const JpegMarker> markers) const {
  const std::span<const std::uint8_t> bytes = Bytes();
  writer.Write(bytes.data(), markersAt_);
  std::vector<std::uint8_t> segment;
  for (const JpegMarker& marker : markers) {
    segment.clear();
    AppendSegment(segment, marker);
    writer.Write(segment.data(), segment.size());
  }
  writer.Write(bytes.data() + markersAt_, bytes.size() - markersAt_);
}

std::vector<std::uint8_t> LosslessJpeg::ToVector(std::span<const JpegMarker> markers) const {
  const std::span<const std::uint8_t> bytes = Bytes();
  std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(markersAt_));
  for (const JpegMarker& marker : markers) AppendSegment(out, marker);
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(markersAt_), bytes.end());
  return out;
}

}  // namespace plorix
