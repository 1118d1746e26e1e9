#include "metadata/keep_metadata.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "codec/jpeg_image.h"
#include "metadata/exif.h"
#include "metadata/notes.h"
#include "os/memory.h"
#include "pixels/bitmap.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

constexpr std::uint8_t kExifName[6] = {'E', 'x', 'i', 'f', 0, 0};

// A thumbnail is a small picture: one whose header promises more pixels
// than this many per byte of its data is not decoded, so that a hostile one
// costs no more than its size.
constexpr std::size_t kThumbnailPixelsPerByte = 64;

bool Starts(std::span<const std::uint8_t> payload, const void* name, std::size_t size) {
  return payload.size() >= size && std::memcmp(payload.data(), name, size) == 0;
}

bool IsExif(const JpegMarker& segment) {
  return segment.code == 0xE1 && Starts(segment.payload, kExifName, sizeof kExifName);
}

// Segments that describe the source's own coding, or data that does not
// follow the output: the output has its own JFIF header; a JFXX thumbnail
// would not show the operation; Adobe's APP14 names the source's colour
// transform, which a decoder would apply to the output; MPF points at images
// stored past the source's end of image.
bool Dropped(const JpegSegmentView& s) {
  if (s.code == 0xE0) return Starts(s.payload, "JFIF\0", 5) || Starts(s.payload, "JFXX\0", 5);
  if (s.code == 0xEE) return Starts(s.payload, "Adobe", 5);
  if (s.code == 0xE2) return Starts(s.payload, "MPF\0", 4);
  return false;
}

// What one carried segment takes: its JpegMarker, and the heap block of its
// payload with the heap's own header, rounded as the C library rounds (a
// block of at least 32 bytes, in steps of 16).
std::size_t CarriedBytes(const JpegSegmentView& segment) {
  const std::size_t n = segment.payload.size();
  return sizeof(JpegMarker) + (n == 0 ? 0 : std::max<std::size_t>(32, (n + 8 + 15) / 16 * 16));
}

// Carried segments up to this much memory are not checked against the budget.
constexpr std::size_t kCheckedCarriedBytes = std::size_t{1} << 20;

template <class Segments>
auto* FirstExif(Segments& segments) {
  for (auto& s : segments)
    if (IsExif(s)) return &s;
  return static_cast<decltype(&segments[0])>(nullptr);
}

ExifBlock ReadExif(const JpegMarker& segment) {
  return ExifBlock(std::vector<std::uint8_t>(segment.payload.begin() + sizeof kExifName, segment.payload.end()));
}

// The thumbnail turned, or an empty vector with the reason in `why`.
std::vector<std::uint8_t> TurnedThumbnail(std::span<const std::uint8_t> jpeg, const PictureTurn& turn, int quality,
                                          std::string& why) {
  try {
    TJPEGImage thumbnail;
    thumbnail.LoadFromBytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    const auto pixels = static_cast<std::size_t>(thumbnail.Width()) * static_cast<std::size_t>(thumbnail.Height());
    // EXIF thumbnails are baseline; each scan of another would be decoded
    // over the whole picture again.
    if (thumbnail.ProgressiveEncoding() || pixels / kThumbnailPixelsPerByte > jpeg.size()) {
      why = "is larger than a thumbnail or not baseline";
      return {};
    }
    thumbnail.SetCompressionQuality(quality);
    thumbnail.SetDecodeTurn(turn);
    TBitmap picture;
    thumbnail.AssignTo(picture);
    thumbnail.Assign(std::move(picture));
    return thumbnail.Data();
  } catch (const Exception& e) {
    why = "cannot be decoded (" + e.Message() + ")";
  } catch (const std::bad_alloc&) {
    why = "does not fit in memory";
  }
  return {};
}

std::vector<std::uint8_t> EditedExif(const JpegMarker& segment, const OutputFacts& facts, const std::string& name,
                                     std::vector<std::string>* notes) {
  ExifBlock block = ReadExif(segment);
  if (!block.Readable()) {
    MetadataNote(notes, name, "the EXIF block cannot be read; carried unchanged");
    return {segment.payload.begin(), segment.payload.end()};
  }

  const int orientation = block.Orientation();
  const PictureTurn upright = facts.upright ? PictureTurn::ToUpright(orientation) : PictureTurn();
  if (orientation != 0) {
    // A viewer turns the output by its tag: the operation applied to what
    // it showed of the source.
    const int value = facts.upright ? 1
                                    : facts.operation.Inverse()
                                          .Then(PictureTurn::ToUpright(orientation))
                                          .Then(facts.operation)
                                          .ExifOrientation();
    if (block.SetOrientation(value) == ExifBlock::Edit::NotInPlace)
      MetadataNote(notes, name, "the EXIF Orientation cannot be rewritten where it stands; left as it was");
  }
  if (block.SetPixelSize(facts.width, facts.height) == ExifBlock::Edit::NotInPlace)
    MetadataNote(notes, name, "an EXIF pixel dimension cannot be rewritten where it stands; left as it was");

  // The thumbnail is stored as the picture is: it takes the same turn.
  const PictureTurn thumbnailTurn = upright.Then(facts.operation);
  if (block.HasIfd1() && !thumbnailTurn.Identity()) {
    const std::span<const std::uint8_t> old = block.Thumbnail();
    std::string why = "has no valid place in the block";
    bool replaced = false;
    if (!old.empty()) {
      const std::vector<std::uint8_t> turned = TurnedThumbnail(old, thumbnailTurn, facts.quality, why);
      if (!turned.empty()) {
        replaced = block.ReplaceThumbnail(turned, kMaxMarkerPayload - sizeof kExifName);
        if (!replaced) why = "turned does not fit in its place";
      }
    }
    if (!replaced) {
      block.RemoveThumbnail();
      MetadataNote(notes, name, "the EXIF thumbnail " + why + "; removed");
    }
  }

  std::vector<std::uint8_t> payload(kExifName, kExifName + sizeof kExifName);
  payload.insert(payload.end(), block.Bytes().begin(), block.Bytes().end());
  return payload;
}

}  // namespace

std::size_t CarriedSegmentsBytes(std::span<const std::uint8_t> file, bool* complete) {
  std::size_t bytes = 0;
  ForEachHeaderSegment(
      file, [&](const JpegSegmentView& segment) { bytes += Dropped(segment) ? 0 : CarriedBytes(segment); }, complete);
  return bytes;
}

std::vector<JpegMarker> CarriedSegments(std::span<const std::uint8_t> file) {
  std::size_t count = 0;
  std::size_t bytes = 0;
  ForEachHeaderSegment(file, [&](const JpegSegmentView& segment) {
    if (Dropped(segment)) return;
    ++count;
    bytes += CarriedBytes(segment);
  });
  // An ordinary header's few segments fall within what every file is planned
  // to need besides its pictures; only a header of very many is checked.
  if (bytes > kCheckedCarriedBytes) EnsureAllocatable(bytes);
  std::vector<JpegMarker> carried;
  carried.reserve(count);
  ForEachHeaderSegment(file, [&](const JpegSegmentView& segment) {
    if (!Dropped(segment)) carried.push_back({segment.code, {segment.payload.begin(), segment.payload.end()}});
  });
  return carried;
}

int SourceOrientation(std::span<const JpegMarker> segments, const std::string& name, std::vector<std::string>* notes) {
  const JpegMarker* exif = FirstExif(segments);
  if (!exif) return 1;
  const ExifBlock block = ReadExif(*exif);
  if (!block.Readable()) {
    MetadataNote(notes, name, "the EXIF block cannot be read; the picture is taken as stored");
    return 1;
  }
  const int orientation = block.Orientation();
  return orientation == 0 ? 1 : orientation;
}

void EditForOutput(std::vector<JpegMarker>& segments, const OutputFacts& facts, const std::string& name,
                   std::vector<std::string>* notes) {
  if (JpegMarker* exif = FirstExif(segments)) exif->payload = EditedExif(*exif, facts, name, notes);
}

}  // namespace plorix
