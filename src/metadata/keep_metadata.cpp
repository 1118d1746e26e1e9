#include "metadata/keep_metadata.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "metadata/exif.h"
#include "metadata/notes.h"
#include "metadata/xmp.h"
#include "os/memory.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

constexpr std::uint8_t kExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kXmpName[] = "http://ns.adobe.com/xap/1.0/";  // and its zero byte
constexpr char kIccName[] = "ICC_PROFILE";                   // and its zero byte
// After the name: the chunk's number (from 1) and the count of chunks.
constexpr std::size_t kIccHeaderAt = sizeof kIccName + 2;
// The profile header's data colour space: four letters at this offset.
constexpr std::size_t kIccColourSpaceAt = 16;

bool Starts(std::span<const std::uint8_t> payload, const void* name, std::size_t size) {
  return payload.size() >= size && std::memcmp(payload.data(), name, size) == 0;
}

template <class Segment>
bool IsExif(const Segment& segment) {
  return segment.code == 0xE1 && Starts(segment.payload, kExifName, sizeof kExifName);
}

// The standard packet only: the extended one is named by the digest of its
// whole content, which an edit would make false.
bool IsXmp(const JpegMarker& segment) {
  return segment.code == 0xE1 && Starts(segment.payload, kXmpName, sizeof kXmpName);
}

bool IsIcc(const JpegMarker& segment) {
  return segment.code == 0xE2 && Starts(segment.payload, kIccName, sizeof kIccName);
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

template <class Segment>
ExifBlock ReadExif(const Segment& segment) {
  return ExifBlock(std::vector<std::uint8_t>(segment.payload.begin() + sizeof kExifName, segment.payload.end()));
}

// What each Orientation of the source becomes on an output whose pixels
// were not turned upright: a viewer shows the operation applied to what it
// showed of the source (t^-1 * O * t for the operation's turn t).
void ViewedOrientations(const PictureTurn& turn, int (&table)[9]) {
  table[0] = 0;
  for (int stored = 1; stored <= 8; ++stored)
    table[stored] = turn.Inverse().Then(PictureTurn::ToUpright(stored)).Then(turn).ExifOrientation();
}

// The four letters of a colour space without their trailing spaces; empty
// when they are not all printable.
std::string ColourSpaceName(std::span<const std::uint8_t> letters) {
  std::string name(letters.begin(), letters.end());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (const char c : name)
    if (c < '!' || c > '~') return {};
  return name;
}

// Removes the ICC profile, every chunk of it, unless its header (in the
// chunk numbered 1) names the output's colour space.
void KeepMatchingProfile(std::vector<JpegMarker>& segments, const OutputFacts& facts, const std::string& name,
                         FileNotes& notes) {
  const JpegMarker* first = nullptr;
  bool any = false;
  for (const JpegMarker& s : segments)
    if (IsIcc(s)) {
      any = true;
      if (!first && s.payload.size() > kIccHeaderAt - 2 && s.payload[kIccHeaderAt - 2] == 1) first = &s;
    }
  if (!any) return;
  const std::string wanted = facts.components == 1 ? "GRAY" : "RGB";
  std::string why;
  if (!first || first->payload.size() < kIccHeaderAt + kIccColourSpaceAt + 4) {
    why = "has no readable header";
  } else {
    const std::string space =
        ColourSpaceName(std::span<const std::uint8_t>(first->payload).subspan(kIccHeaderAt + kIccColourSpaceAt, 4));
    if (space == wanted) return;
    why = (space.empty() ? "is for data of an unnamed colour space" : "is for " + space + " data") +
          ", the output is " + wanted;
  }
  std::erase_if(segments, IsIcc);
  notes.Add(name, "the colour profile (ICC) " + why + "; removed");
}

std::vector<std::uint8_t> EditedXmp(const JpegMarker& segment, const OutputFacts& facts, const std::string& name,
                                    FileNotes& notes) {
  XmpPacket packet(std::string(segment.payload.begin() + sizeof kXmpName, segment.payload.end()));
  if (facts.keeps == KeptSegments::AllButLocation) packet.DropLocation();
  int table[9] = {};
  ViewedOrientations(facts.Whole().turn, table);
  // Upright pixels say so in every orientation, whatever the source's said
  // (an XMP value the EXIF one did not match, one no reader takes).
  const XmpPacket::Edit edit = facts.upright.has_value() ? packet.SetOrientation(1) : packet.SetOrientation(table);
  if (edit == XmpPacket::Edit::NotInPlace)
    notes.Add(name, "the XMP orientation does not fit where it stands; left as it was");
  if (packet.SetPixelSize(facts.width, facts.height) == XmpPacket::Edit::NotInPlace)
    notes.Add(name, "an XMP pixel dimension does not fit where it stands; left as it was");
  std::vector<std::uint8_t> payload(segment.payload.begin(), segment.payload.begin() + sizeof kXmpName);
  payload.insert(payload.end(), packet.Text().begin(), packet.Text().end());
  return payload;
}

std::vector<std::uint8_t> EditedExif(const JpegMarker& segment, const OutputFacts& facts, const std::string& name,
                                     FileNotes& notes) {
  ExifBlock block = ReadExif(segment);
  if (!block.Readable()) {
    notes.Add(name, "the EXIF block cannot be read; carried unchanged");
    return {segment.payload.begin(), segment.payload.end()};
  }

  const PictureTurn& turn = facts.Whole().turn;
  // Upright pixels (turned by the first Orientation, or taken as stored for
  // a value no reader takes) say 1 in every entry, a second one included:
  // a reader that takes the last must not turn them again.
  int table[9] = {};
  ViewedOrientations(turn, table);
  const ExifBlock::Edit orientation = facts.upright.has_value() ? block.SetOrientation(1) : block.SetOrientation(table);
  if (orientation == ExifBlock::Edit::NotInPlace)
    notes.Add(name, "the EXIF Orientation cannot be rewritten where it stands; left as it was");
  if (block.SetPixelSize(facts.width, facts.height) == ExifBlock::Edit::NotInPlace)
    notes.Add(name, "an EXIF pixel dimension cannot be rewritten where it stands; left as it was");

  // The thumbnail is stored as the picture is: it takes the same turn.
  const PictureTurn& thumbnailTurn = turn;
  if (block.HasIfd1() && !thumbnailTurn.Identity()) {
    const std::span<const std::uint8_t> old = block.Thumbnail();
    std::string why = block.StripThumbnail() ? "is uncompressed" : "has no valid place in the block";
    bool replaced = false;
    if (!old.empty()) {
      const std::size_t maxSize = kMaxMarkerPayload - sizeof kExifName;
      MadeThumbnail turned;
      if (facts.thumbnail)
        turned = facts.thumbnail(old, thumbnailTurn, block.ThumbnailRoom(maxSize));
      else
        turned.why = "cannot be turned here";
      if (!turned.bytes.empty()) {
        replaced = block.ReplaceThumbnail(turned.bytes, maxSize);
        if (!replaced) why = "turned does not fit in its place";
      } else {
        why = turned.why;
      }
      // The run asked for another quality: said.
      if (replaced && turned.lowered != 0)
        notes.Add(name, "the EXIF thumbnail turned fits in its place at quality " + std::to_string(turned.lowered) +
                            " only; encoded so");
    } else if (block.StripThumbnail()) {
      replaced = block.TurnStripThumbnail(thumbnailTurn);
    }
    if (!replaced) {
      block.RemoveThumbnail();
      notes.Add(name, "the EXIF thumbnail " + why + "; removed");
    }
  }

  // Of the source only the header's segments and the picture are carried:
  // a pointer past the block, to what followed the picture's end, would
  // lead into the output's picture data or past its end.
  if (block.ClearPreviewOutside())
    notes.Add(name,
              "the maker notes' preview image lies after the picture's end, which is not carried; its pointer cleared");

  // Sized once and copied into: GCC 12 sees a false -Warray-bounds in an
  // insert after the six-byte name here.
  std::vector<std::uint8_t> payload(sizeof kExifName + block.Bytes().size());
  std::copy(std::begin(kExifName), std::end(kExifName), payload.begin());
  std::copy(block.Bytes().begin(), block.Bytes().end(), payload.begin() + sizeof kExifName);
  return payload;
}

// Every EXIF block without its GPS IFD, the first as each one after it,
// which a reader may take too. A block that cannot be read is removed: what
// it holds cannot be told, and the location must not go out.
void DropExifLocation(std::vector<JpegMarker>& segments, const std::string& name, FileNotes& notes) {
  if (std::erase_if(segments, [](const JpegMarker& s) { return IsExif(s) && !ReadExif(s).Readable(); }) != 0)
    notes.Add(name, "the EXIF block cannot be read, so its location cannot be left out; removed");
  for (JpegMarker& s : segments) {
    if (!IsExif(s)) continue;
    ExifBlock block = ReadExif(s);
    // The block keeps its size: written back where it stood.
    if (block.DropLocation())
      std::copy(block.Bytes().begin(), block.Bytes().end(), s.payload.begin() + sizeof kExifName);
  }
}

}  // namespace

void SegmentTally::Take(const JpegSegmentView& segment) {
  if (!exif && IsExif(segment)) exif = segment;
  if (Dropped(segment)) return;
  ++carried;
  carriedBytes += CarriedBytes(segment);
}

std::vector<JpegMarker> CarriedSegments(std::span<const std::uint8_t> file, const SegmentTally& tally) {
  // An ordinary header's few segments fall within what every file is planned
  // to need besides its pictures; only a header of very many is checked.
  if (tally.carriedBytes > kCheckedCarriedBytes) EnsureAllocatable(tally.carriedBytes);
  std::vector<JpegMarker> carried;
  carried.reserve(tally.carried);
  ReadJpegHead(file, [&](const JpegSegmentView& segment) {
    if (!Dropped(segment)) carried.push_back({segment.code, {segment.payload.begin(), segment.payload.end()}});
  });
  return carried;
}

Transform SourceUpright(const JpegSegmentView* exif, const std::string& name, FileNotes& notes) {
  if (!exif) return {};
  const ExifBlock block = ReadExif(*exif);
  if (!block.Readable()) {
    notes.Add(name, "the EXIF block cannot be read; the picture is taken as stored");
    return {};
  }
  // No tag (0) is taken as stored, as every value outside 1 to 8.
  return {PictureTurn::ToUpright(block.Orientation())};
}

void EditForOutput(std::vector<JpegMarker>& segments, const OutputFacts& facts, const std::string& name,
                   FileNotes& notes) {
  KeepMatchingProfile(segments, facts, name, notes);
  if (facts.keeps == KeptSegments::AllButLocation) DropExifLocation(segments, name, notes);
  if (JpegMarker* exif = FirstExif(segments)) exif->payload = EditedExif(*exif, facts, name, notes);
  for (JpegMarker& s : segments)
    if (IsXmp(s)) s.payload = EditedXmp(s, facts, name, notes);
}

}  // namespace plorix
