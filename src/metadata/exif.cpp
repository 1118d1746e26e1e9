/*
 * Parses a TIFF block of EXIF data in the constructor into the positions of the entries that may
 * change later, then edits the block's bytes through those positions. ReadIfd fills ifd0_, exif_
 * and ifd1_ and notes each table's extent in tables_, which FreeData and Thumbnail consult so that
 * data laid over a table is left alone. The setters check an entry's form before they write and
 * report the outcome as an Edit. Stored positions must stay true, so values are rewritten where
 * they stand; only DropLocation moves entries, and it parses the block again afterwards.
 */
#include "metadata/exif.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pixels/turn.h"

namespace plorix {
namespace {

constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeUndefined = 7;
constexpr std::uint16_t kTypeIfd = 13;
// Two bytes of tag, two of type, four of count and four of value or offset.
constexpr std::size_t kEntrySize = 12;

constexpr std::uint16_t kTagImageWidth = 0x0100;
constexpr std::uint16_t kTagImageLength = 0x0101;
constexpr std::uint16_t kTagBitsPerSample = 0x0102;
constexpr std::uint16_t kTagCompression = 0x0103;
constexpr std::uint16_t kTagPhotometric = 0x0106;
constexpr std::uint16_t kTagStripOffsets = 0x0111;
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagSamplesPerPixel = 0x0115;
constexpr std::uint16_t kTagRowsPerStrip = 0x0116;
constexpr std::uint16_t kTagStripByteCounts = 0x0117;
constexpr std::uint16_t kTagPlanarConfiguration = 0x011C;
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;  // JPEGInterchangeFormat
constexpr std::uint16_t kTagThumbnailLength = 0x0202;  // JPEGInterchangeFormatLength
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagPixelX = 0xA002;
constexpr std::uint16_t kTagPixelY = 0xA003;
constexpr std::uint16_t kTagMakerNote = 0x927C;
constexpr std::uint16_t kTagGpsIfd = 0x8825;

// Olympus maker notes: their CameraSettings IFD, and in it the preview.
constexpr std::uint16_t kTagCameraSettings = 0x2020;
// The same numbers as ImageWidth, ImageLength and BitsPerSample above: a tag has its meaning only
// within its IFD, and these three are looked up in the CameraSettings IFD alone.
constexpr std::uint16_t kTagPreviewValid = 0x0100;
constexpr std::uint16_t kTagPreviewStart = 0x0101;
constexpr std::uint16_t kTagPreviewLength = 0x0102;

constexpr std::uint32_t kUncompressed = 1;
constexpr std::uint32_t kPhotometricRgb = 2;
constexpr std::uint32_t kPlanarChunky = 1;  // a pixel's samples together

// Does no range check: the caller makes sure that `at` and `at + 1` lie inside. The bytes 01 02
// read as 258 in big-endian order and as 513 in little-endian order.
std::uint32_t Read16(const std::vector<std::uint8_t>& bytes, std::size_t at, bool bigEndian) noexcept {
  const std::uint32_t a = bytes[at];
  const std::uint32_t b = bytes[at + 1];
  return bigEndian ? (a << 8) | b : (b << 8) | a;
}

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at, bool bigEndian) noexcept {
  // The high half stands first in big-endian order and two bytes later in little-endian order;
  // Read16 then puts the bytes within each half in order.
  const std::uint32_t hi = Read16(bytes, at + (bigEndian ? 0 : 2), bigEndian);
  const std::uint32_t lo = Read16(bytes, at + (bigEndian ? 2 : 0), bigEndian);
  return (hi << 16) | lo;
}

void Write16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, bool bigEndian) noexcept {
  const auto high = static_cast<std::uint8_t>(value >> 8);
  const auto low = static_cast<std::uint8_t>(value);
  bytes[at] = bigEndian ? high : low;
  bytes[at + 1] = bigEndian ? low : high;
}

void Write32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, bool bigEndian) noexcept {
  Write16(bytes, at + (bigEndian ? 0 : 2), value >> 16, bigEndian);
  Write16(bytes, at + (bigEndian ? 2 : 0), value & 0xFFFF, bigEndian);
}

// An entry of a maker note's IFD, which keeps its own byte order.
struct NoteEntry {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  // Counts from the first byte of the whole block, unlike the offsets stored inside the note,
  // which count from the note.
  std::size_t valueAt = 0;
};

// The first entry of `tag` in the IFD at `at`, when the table lies inside
// the bytes.
bool FindNoteEntry(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t tag, bool bigEndian,
                   NoteEntry& entry) noexcept {
  // Testing `at` first keeps the subtraction from wrapping below zero.
  if (at > bytes.size() || bytes.size() - at < 2) return false;
  const std::size_t count = Read16(bytes, at, bigEndian);
  // Dividing the room left, rather than multiplying the count, tells whether the whole table fits:
  // 30 bytes after the count hold two entries, so a count of 3 is refused.
  if (count > (bytes.size() - at - 2) / kEntrySize) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = at + 2 + i * kEntrySize;
    if (Read16(bytes, e, bigEndian) != tag) continue;
    entry = {static_cast<std::uint16_t>(Read16(bytes, e + 2, bigEndian)), Read32(bytes, e + 4, bigEndian), e + 8};
    return true;
  }
  return false;
}

bool NoteValue(const std::vector<std::uint8_t>& bytes, const NoteEntry& e, bool bigEndian,
               std::uint32_t& value) noexcept {
  // A single SHORT or LONG fits in the entry's own four bytes, so no offset has to be followed.
  if (e.count != 1 || (e.type != kTypeShort && e.type != kTypeLong)) return false;
  value = e.type == kTypeShort ? Read16(bytes, e.valueAt, bigEndian) : Read32(bytes, e.valueAt, bigEndian);
  return true;
}

void ZeroNoteValue(std::vector<std::uint8_t>& bytes, const NoteEntry& e, bool bigEndian) noexcept {
  if (e.type == kTypeShort) Write16(bytes, e.valueAt, 0, bigEndian);
  if (e.type == kTypeLong) Write32(bytes, e.valueAt, 0, bigEndian);
}

// The bytes of one value of a TIFF field type; 0 for a type TIFF does not
// define.
std::uint64_t TypeSize(std::uint32_t type) noexcept {
  // Callers multiply the size by an entry's count, so an undefined type gives a length of 0 and
  // counts as having no data outside its entry.
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8: return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

// Joins the outcomes of several edits, the worst one winning: one NotInPlace marks the whole as
// such, and Absent remains only when no part found its tag. Done with Absent gives Done.
ExifBlock::Edit Combine(ExifBlock::Edit a, ExifBlock::Edit b) {
  using Edit = ExifBlock::Edit;
  if (a == Edit::NotInPlace || b == Edit::NotInPlace) return Edit::NotInPlace;
  if (a == Edit::Done || b == Edit::Done) return Edit::Done;
  return Edit::Absent;
}

}  // namespace

// Expects the byte order mark, the number 42 and the offset of IFD0 in the first eight bytes. An
// early return leaves readable_ false, and the public edits then refuse or find nothing.
// bigEndian_ has to be set before the first Get16, since every later read depends on it.
ExifBlock::ExifBlock(std::vector<std::uint8_t> tiff) : bytes_(std::move(tiff)) {
  if (bytes_.size() < 8) return;
  if (bytes_[0] == 'I' && bytes_[1] == 'I') {
    bigEndian_ = false;
  } else if (bytes_[0] == 'M' && bytes_[1] == 'M') {
    bigEndian_ = true;
  } else {
    return;
  }
  if (Get16(2) != 42) return;
  if (!ReadIfd(Get32(4), ifd0_, &ifd0NextAt_)) return;
  readable_ = true;
  ifd0At_ = Get32(4);

  std::uint32_t exifAt = 0;
  std::size_t unused = 0;
  // Failing to read the Exif IFD or IFD1 does not make the block unreadable: their entries stay
  // unfound, and edits to them report Absent.
  if (Value(ifd0_.exifPointer, exifAt)) {
    if (ReadIfd(exifAt, exif_, &unused))
      exifAt_ = exifAt;
    else
      exif_ = Ifd{};
  }
  if (ifd0NextAt_ != 0) {
    const std::uint32_t ifd1At = Get32(ifd0NextAt_);
    // A link of 0 ends the chain of IFDs, so there is no IFD1 to read.
    if (ifd1At != 0) hasIfd1_ = ReadIfd(ifd1At, ifd1_, &unused);
    if (hasIfd1_)
      ifd1At_ = ifd1At;
    else
      ifd1_ = Ifd{};
  }
}

// Records where the known tags of one table stand, without reading their values. False, with
// nothing recorded, when the table does not fit in the block; offsets below 8 would fall in the
// TIFF header. `*nextAt` becomes the position of the link to the next IFD, or 0 when the block
// ends before it.
bool ExifBlock::ReadIfd(std::size_t offset, Ifd& ifd, std::size_t* nextAt) {
  *nextAt = 0;
  const std::size_t size = bytes_.size();
  if (offset < 8 || offset > size || size - offset < 2) return false;
  const std::size_t count = Get16(offset);
  const std::size_t first = offset + 2;
  if (count > (size - first) / kEntrySize) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = first + i * kEntrySize;
    const std::uint32_t tag = Get16(at);
    // Every Orientation, for the edits: some writers give the tag twice.
    if (tag == kTagOrientation)
      ifd.orientations.push_back({true, static_cast<std::uint16_t>(Get16(at + 2)), Get32(at + 4), at + 8});
    Entry* slot = nullptr;
    switch (tag) {
      case kTagOrientation: slot = &ifd.orientation; break;
      case kTagImageWidth: slot = &ifd.width; break;
      case kTagImageLength: slot = &ifd.height; break;
      case kTagExifIfd: slot = &ifd.exifPointer; break;
      case kTagMakerNote: slot = &ifd.makerNote; break;
      case kTagPixelX: slot = &ifd.pixelX; break;
      case kTagPixelY: slot = &ifd.pixelY; break;
      case kTagThumbnailOffset: slot = &ifd.thumbOffset; break;
      case kTagThumbnailLength: slot = &ifd.thumbLength; break;
      case kTagStripOffsets: slot = &ifd.stripOffsets; break;
      case kTagStripByteCounts: slot = &ifd.stripCounts; break;
      case kTagBitsPerSample: slot = &ifd.bitsPerSample; break;
      case kTagCompression: slot = &ifd.compression; break;
      case kTagPhotometric: slot = &ifd.photometric; break;
      case kTagSamplesPerPixel: slot = &ifd.samplesPerPixel; break;
      case kTagRowsPerStrip: slot = &ifd.rowsPerStrip; break;
      case kTagPlanarConfiguration: slot = &ifd.planar; break;
      default: break;
    }
    // The first entry of a tag counts, as readers take it.
    if (!slot || slot->found) continue;
    slot->found = true;
    slot->type = static_cast<std::uint16_t>(Get16(at + 2));
    slot->count = Get32(at + 4);
    slot->valueAt = at + 8;
  }
  const std::size_t end = first + count * kEntrySize;
  if (size - end >= 4) *nextAt = end;
  // The range takes in the count, the entries and the link: two entries at offset 8 give 8 to 38.
  // Its end may pass the block's end when the link is cut off, which does no harm as ranges are
  // only compared, not used to index.
  tables_.push_back({offset, end + 4});
  return true;
}

std::uint32_t ExifBlock::Get16(std::size_t at) const noexcept { return Read16(bytes_, at, bigEndian_); }

std::uint32_t ExifBlock::Get32(std::size_t at) const noexcept { return Read32(bytes_, at, bigEndian_); }

void ExifBlock::Put16(std::size_t at, std::uint32_t value) noexcept { Write16(bytes_, at, value, bigEndian_); }

void ExifBlock::Put32(std::size_t at, std::uint32_t value) noexcept { Write32(bytes_, at, value, bigEndian_); }

bool ExifBlock::Value(const Entry& e, std::uint32_t& value) const noexcept {
  if (!e.found || e.count != 1) return false;
  if (e.type == kTypeShort) {
    value = Get16(e.valueAt);
    return true;
  }
  if (e.type == kTypeLong) {
    value = Get32(e.valueAt);
    return true;
  }
  return false;
}

ExifBlock::Edit ExifBlock::SetValue(const Entry& e, std::uint32_t value) noexcept {
  if (!e.found) return Edit::Absent;
  if (e.count != 1) return Edit::NotInPlace;
  // A SHORT cannot hold more than 65535, so a value such as 70000 falls through to NotInPlace and
  // the old one stays.
  if (e.type == kTypeShort && value <= 0xFFFF) {
    Put16(e.valueAt, value);
    return Edit::Done;
  }
  if (e.type == kTypeLong) {
    Put32(e.valueAt, value);
    return Edit::Done;
  }
  return Edit::NotInPlace;
}

ExifBlock::Edit ExifBlock::SetValues(const std::vector<Entry>& entries, std::uint32_t value) noexcept {
  // An empty list leaves this as it is, so a table without the tag reports Absent.
  Edit result = Edit::Absent;
  for (const Entry& e : entries) result = Combine(result, SetValue(e, value));
  return result;
}

ExifBlock::Edit ExifBlock::SetDimension(const Entry& e, std::uint32_t value) noexcept {
  // Two SHORTs fill the four-byte value field exactly; the first takes its first two bytes and the
  // second is left as it was.
  if (e.found && e.type == kTypeShort && e.count == 2 && value <= 0xFFFF) {
    Put16(e.valueAt, value);
    return Edit::Done;
  }
  return SetValue(e, value);
}

bool ExifBlock::ValueAt(const Entry& e, std::uint32_t i, std::uint32_t& value) const noexcept {
  if (!e.found || i >= e.count || (e.type != kTypeShort && e.type != kTypeLong)) return false;
  const std::size_t size = e.type == kTypeShort ? 2 : 4;
  // Values of up to four bytes stand in the entry; more lie at its offset.
  std::size_t at = e.valueAt;
  // Two SHORTs or one LONG fit in the entry. Three SHORTs take six bytes, so the field holds their
  // offset instead.
  if (e.count > 4 / size) {
    at = Get32(e.valueAt);
    // The whole array has to lie inside the block, not only value `i`, so an entry is either
    // readable for every index or for none.
    if (at > bytes_.size() || e.count > (bytes_.size() - at) / size) return false;
  }
  at += size * i;
  value = size == 2 ? Get16(at) : Get32(at);
  return true;
}

// Ranges are half-open: data from 38 to 50 is clear of a table from 8 to 38, while data from 37 on
// is not. An empty range counts as not free, so callers need no test of their own for a length of
// 0.
bool ExifBlock::FreeData(std::size_t offset, std::size_t length) const noexcept {
  if (length == 0 || offset < 8 || offset > bytes_.size() || length > bytes_.size() - offset) return false;
  for (const Range& table : tables_)
    if (offset < table.end && table.begin < offset + length) return false;
  return true;
}

void ExifBlock::ZeroData(std::uint32_t offset, std::uint32_t length) noexcept {
  if (!FreeData(offset, length)) return;
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length), std::uint8_t{0});
}

int ExifBlock::Orientation() const noexcept {
  std::uint32_t value = 0;
  // 0 is no valid Orientation, so it can stand for a missing or unusable one.
  if (!readable_ || !Value(ifd0_.orientation, value) || value < 1 || value > 8) return 0;
  return static_cast<int>(value);
}

ExifBlock::Edit ExifBlock::SetOrientation(int value) {
  if (!readable_) return Edit::NotInPlace;
  const auto v = static_cast<std::uint32_t>(value);
  return Combine(SetValues(ifd0_.orientations, v), SetValues(ifd1_.orientations, v));
}

ExifBlock::Edit ExifBlock::SetOrientation(const int (&table)[9]) {
  if (!readable_) return Edit::NotInPlace;
  // Taken before the loop rewrites IFD0, or the table would be applied twice for IFD1. With 6
  // stored and table[6] equal to 1, IFD1 gets 1, not table[1].
  const int first = Orientation();
  Edit result = Edit::Absent;
  for (const Entry& e : ifd0_.orientations) {
    std::uint32_t value = 0;
    // The range test also guards the index into `table`. An entry that holds anything else is
    // passed over and does not affect the result.
    if (Value(e, value) && value >= 1 && value <= 8)
      result = Combine(result, SetValue(e, static_cast<std::uint32_t>(table[value])));
  }
  if (first != 0) result = Combine(result, SetValues(ifd1_.orientations, static_cast<std::uint32_t>(table[first])));
  return result;
}

ExifBlock::Edit ExifBlock::SetPixelSize(std::uint32_t width, std::uint32_t height) {
  if (!readable_) return Edit::NotInPlace;
  // Each dimension is tried even when an earlier one could not be rewritten, so a result of
  // NotInPlace may come with others already changed.
  Edit result = SetDimension(exif_.pixelX, width);
  result = Combine(result, SetDimension(exif_.pixelY, height));
  result = Combine(result, SetDimension(ifd0_.width, width));
  return Combine(result, SetDimension(ifd0_.height, height));
}

// The span points into bytes_, so it holds only until the block is resized or replaced. Callers
// here turn it into an offset and a length before they change anything.
std::span<const std::uint8_t> ExifBlock::Thumbnail() const noexcept {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  if (!hasIfd1_ || !Value(ifd1_.thumbOffset, offset) || !Value(ifd1_.thumbLength, length)) return {};
  if (length == 0 || offset < 8 || offset > bytes_.size() || length > bytes_.size() - offset) return {};
  // A thumbnail laid over the structure is no thumbnail: rewriting it would
  // rewrite the tables that lead to it.
  for (const Range& table : tables_)
    if (offset < table.end && table.begin < offset + length) return {};
  return {bytes_.data() + offset, length};
}

std::size_t ExifBlock::ThumbnailRoom(std::size_t maxSize) const noexcept {
  const std::span<const std::uint8_t> old = Thumbnail();
  if (old.empty()) return 0;
  const std::size_t offset = static_cast<std::size_t>(old.data() - bytes_.data());
  std::size_t room = old.size();
  // Only a thumbnail that ends the block can grow, as nothing behind it would have to move. At
  // offset 1000 with 500 bytes in a block of 1500 and a `maxSize` of 65000, the room is 64000;
  // with other data behind it, it stays 500.
  if (offset + old.size() == bytes_.size() && maxSize > offset) room = std::max(room, maxSize - offset);
  // The new length must fit the entry that records it, and a SHORT ends at 65535.
  if (ifd1_.thumbLength.type == kTypeShort) room = std::min<std::size_t>(room, 0xFFFF);
  return room;
}

bool ExifBlock::ReplaceThumbnail(std::span<const std::uint8_t> jpeg, std::size_t maxSize) {
  const std::span<const std::uint8_t> old = Thumbnail();
  if (old.empty() || jpeg.empty() || jpeg.size() > ThumbnailRoom(maxSize)) return false;
  // Kept as a number because `old` may dangle once the resize below moves the buffer.
  const std::size_t offset = static_cast<std::size_t>(old.data() - bytes_.data());
  const std::size_t length = old.size();
  const bool endsBlock = offset + length == bytes_.size();
  const std::vector<std::uint8_t> copy(jpeg.begin(), jpeg.end());  // `jpeg` may lie in the block
  if (endsBlock) {
    bytes_.resize(offset + copy.size());
  } else {
    // The new stream is no longer than the old one here, since ThumbnailRoom allows growth only at
    // the block's end. Zeroing the tail leaves nothing of the old picture behind it.
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(offset + copy.size()),
              bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length), std::uint8_t{0});
  }
  std::copy(copy.begin(), copy.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  // Cannot fail: Thumbnail has read this entry as a single SHORT or LONG, and ThumbnailRoom has
  // capped the size to what a SHORT holds.
  SetValue(ifd1_.thumbLength, static_cast<std::uint32_t>(copy.size()));
  return true;
}

// Only checks, so that TurnStripThumbnail can refuse before it has written a byte. The outputs are
// meaningful only when this returns true.
bool ExifBlock::TurnableStrips(const PictureTurn& turn, std::uint32_t& width, std::uint32_t& height,
                               std::size_t& offset) const noexcept {
  const Ifd& t = ifd1_;
  std::uint32_t value = 0;
  if (!StripThumbnail() || !Value(t.width, width) || !Value(t.height, height) || width == 0 || height == 0)
    return false;
  // Uncompressed is TIFF's default; the other fields have none that fits.
  if (t.compression.found && (!Value(t.compression, value) || value != kUncompressed)) return false;
  if (!Value(t.photometric, value) || value != kPhotometricRgb) return false;
  if (!Value(t.samplesPerPixel, value) || value != 3) return false;
  if (t.planar.found && (!Value(t.planar, value) || value != kPlanarChunky)) return false;
  // Some writers give one BitsPerSample for the three.
  if (!t.bitsPerSample.found || (t.bitsPerSample.count != 1 && t.bitsPerSample.count != 3)) return false;
  for (std::uint32_t i = 0; i < t.bitsPerSample.count; ++i)
    if (!ValueAt(t.bitsPerSample, i, value) || value != 8) return false;

  // The strips must hold whole rows, one run of them: then the picture is
  // one block of rows, whatever the strips' division of it.
  const std::uint32_t strips = t.stripOffsets.count;
  if (strips == 0 || t.stripCounts.count != strips || (strips > 1 && turn.Transposes())) return false;
  // For a picture of 160 by 120 pixels a row is 480 bytes and the whole 57600.
  const std::uint64_t rowBytes = std::uint64_t{width} * 3;
  const std::uint64_t pictureBytes = rowBytes * height;
  std::uint32_t first = 0;
  if (!ValueAt(t.stripOffsets, 0, first)) return false;
  std::uint64_t next = first;
  for (std::uint32_t i = 0; i < strips; ++i) {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    // Each strip has to start where the one before it ended; a gap or another order would break
    // the single block of rows.
    if (!ValueAt(t.stripOffsets, i, at) || !ValueAt(t.stripCounts, i, length) || at != next) return false;
    // With rows of 480 bytes, a strip of 3840 holds eight whole rows and passes, while one of 4000
    // would split a row. The last strip is exempt, as it may carry padding after the picture.
    if (i + 1 < strips && length % rowBytes != 0) return false;
    next += length;
  }
  // The strips together may hold more than the picture but not less, and the pixels must not cover
  // a table, because turning them would overwrite it.
  if (next - first < pictureBytes || pictureBytes > bytes_.size() || !FreeData(first, pictureBytes)) return false;
  // A quarter turn changes the rows' count: a RowsPerStrip below it is
  // raised (the picture lies within the block: every side fits a SHORT).
  if (turn.Transposes() && t.rowsPerStrip.found && !Value(t.rowsPerStrip, value)) return false;
  offset = first;
  return true;
}

bool ExifBlock::TurnStripThumbnail(const PictureTurn& turn) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t offset = 0;
  if (!TurnableStrips(turn, width, height, offset)) return false;
  // The turn as a transposition followed by mirroring; only the transposition swaps the sides.
  const PictureTurn::Steps steps = turn.InSteps();
  const std::uint32_t turnedWidth = steps.transpose ? height : width;
  const std::uint32_t turnedHeight = steps.transpose ? width : height;
  // The rows are read from a copy with the slack the mover reads 3-byte
  // pixels with.
  const std::size_t size = std::size_t{width} * height * 3;
  std::vector<std::uint8_t> source(size + PixelBuffer::kSlack);
  // Source and destination are the same bytes of the block, so without a copy the turn would
  // overwrite pixels it has yet to read.
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), size, source.begin());
  TurnPlane({source.data(), std::size_t{width} * 3, static_cast<int>(width), static_cast<int>(height), 3},
            AfterTransposing(steps.transpose, steps.mirrorX, steps.mirrorY), bytes_.data() + offset,
            std::size_t{turnedWidth} * 3);
  // For a quarter turn 160 by 120 becomes 120 by 160. A RowsPerStrip of 120 would then describe a
  // strip too short for the picture and is raised to 160; a larger one still covers it and stays.
  if (steps.transpose) {
    SetValue(ifd1_.width, turnedWidth);
    SetValue(ifd1_.height, turnedHeight);
    std::uint32_t rows = 0;
    if (Value(ifd1_.rowsPerStrip, rows) && rows < turnedHeight) SetValue(ifd1_.rowsPerStrip, turnedHeight);
  }
  return true;
}

// The data has to be erased before ifd1_ is reset, because its entries are what lead to the
// thumbnail and the strips.
void ExifBlock::RemoveThumbnail() {
  const std::span<const std::uint8_t> old = Thumbnail();
  if (!old.empty()) {
    const std::size_t offset = static_cast<std::size_t>(old.data() - bytes_.data());
    if (offset + old.size() == bytes_.size()) {
      // The thumbnail is the last thing in the block, so cutting it off moves nothing and leaves
      // every other offset true.
      bytes_.resize(offset);
    } else {
      std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes_.begin() + static_cast<std::ptrdiff_t>(offset + old.size()), std::uint8_t{0});
    }
  }
  if (hasIfd1_ && ifd1_.stripOffsets.count == ifd1_.stripCounts.count) {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    // Ends at the first index that either entry cannot give, which is their shared count at the
    // latest. ZeroData checks each strip against the block's present size, which may have just
    // shrunk.
    for (std::uint32_t i = 0; ValueAt(ifd1_.stripOffsets, i, offset) && ValueAt(ifd1_.stripCounts, i, length); ++i)
      ZeroData(offset, length);
  }
  // Readers now stop after IFD0. The table of IFD1 keeps its place in the bytes, and ifd1At_ is
  // kept too, so DropLocation still takes a GPS pointer out of it.
  if (ifd0NextAt_ != 0) Put32(ifd0NextAt_, 0);
  hasIfd1_ = false;
  ifd1_ = Ifd{};
}

bool ExifBlock::ClearPreviewOutside() {
  const Entry& note = exif_.makerNote;
  // Data of up to four bytes would stand in the entry itself and be no offset to follow.
  if (!readable_ || !note.found || note.type != kTypeUndefined || note.count <= 4) return false;
  const std::size_t at = Get32(note.valueAt);
  if (at > bytes_.size() || note.count > bytes_.size() - at) return false;
  // The name, the note's byte order and a version; the IFD follows.
  std::size_t header = 0;
  const auto named = [&](const char* name, std::size_t size) {
    // The four extra bytes are the byte order and the version after the name, so a match also
    // means that the whole header lies inside the note.
    return note.count >= size + 4 && std::memcmp(bytes_.data() + at, name, size) == 0;
  };
  if (named("OLYMPUS\0", 8)) {
    header = 12;
  } else if (named("OM SYSTEM\0\0\0", 12)) {
    header = 16;
  } else {
    return false;
  }
  bool big = false;
  // The last four bytes of the header start with the byte order: at 8 of 12 for the first name, at
  // 12 of 16 for the second. The note's order may differ from the block's, so the reads below pass
  // `big` instead of using Get16 and Get32.
  const std::uint8_t* order = bytes_.data() + at + header - 4;
  if (order[0] == 'M' && order[1] == 'M') {
    big = true;
  } else if (order[0] != 'I' || order[1] != 'I') {
    return false;
  }
  // Offsets in these notes count from the note's first byte. The settings
  // IFD is named by a pointer, or stands as the tag's own data.
  NoteEntry settings;
  if (!FindNoteEntry(bytes_, at + header, kTagCameraSettings, big, settings)) return false;
  const bool pointer = (settings.type == kTypeIfd || settings.type == kTypeLong) && settings.count == 1;
  if (!pointer && !(settings.type == kTypeUndefined && settings.count > 4)) return false;
  // Added in 64 bits so that a large stored offset cannot wrap round to a place inside the block.
  const std::uint64_t settingsAt = std::uint64_t{at} + Read32(bytes_, settings.valueAt, big);
  if (settingsAt >= bytes_.size()) return false;
  const auto settingsIfd = static_cast<std::size_t>(settingsAt);
  NoteEntry valid, start, length;
  std::uint32_t startValue = 0, lengthValue = 0;
  if (!FindNoteEntry(bytes_, settingsIfd, kTagPreviewStart, big, start) ||
      !FindNoteEntry(bytes_, settingsIfd, kTagPreviewLength, big, length) ||
      !NoteValue(bytes_, start, big, startValue) || !NoteValue(bytes_, length, big, lengthValue) || lengthValue == 0)
    return false;
  // A preview inside the block is carried with it, its pointer true.
  if (std::uint64_t{at} + startValue + lengthValue <= bytes_.size()) return false;
  // Everything was read and checked before this first write, so a false return leaves the block
  // unchanged. For a note at 1000, a start of 50000 and a length of 20000 end at 71000, outside a
  // block of 40000, and are cleared.
  ZeroNoteValue(bytes_, start, big);
  ZeroNoteValue(bytes_, length, big);
  std::uint32_t unused = 0;
  // The validity entry is optional: without it, the zeroed start and length still count as a
  // cleared pointer.
  if (FindNoteEntry(bytes_, settingsIfd, kTagPreviewValid, big, valid) && NoteValue(bytes_, valid, big, unused))
    ZeroNoteValue(bytes_, valid, big);
  return true;
}

bool ExifBlock::ClearOfMakerNote(std::size_t offset, std::size_t length) const noexcept {
  const Entry& note = exif_.makerNote;
  // The header of the note is not examined: any maker note is protected, whatever its maker, since
  // its inner layout is unknown here.
  const std::uint64_t noteLength = TypeSize(note.type) * note.count;
  // Data of up to four bytes stands in the entry, which belongs to a table that FreeData already
  // guards.
  if (!note.found || noteLength <= 4) return true;
  const std::uint64_t at = Get32(note.valueAt);
  return offset + length <= at || at + noteLength <= offset;
}

void ExifBlock::ZeroGpsIfd(std::size_t at) noexcept {
  const std::size_t size = bytes_.size();
  if (at < 8 || at > size || size - at < 2) return;
  const std::size_t count = Get16(at);
  if (count > (size - at - 2) / kEntrySize) return;
  const auto clear = [&](std::size_t offset, std::size_t length) {
    return FreeData(offset, length) && ClearOfMakerNote(offset, length);
  };
  // A pointer to one of the other tables, or into the maker notes, leads to
  // no GPS IFD: what the entries there name is not the location's.
  const std::size_t end = std::min(size, at + 2 + count * kEntrySize + 4);
  if (!clear(at, end - at)) return;
  // The values go before the table, whose entries say where they lie. A latitude of three
  // RATIONALs has 8 * 3 = 24 bytes at its offset; a value of four bytes or fewer vanishes with the
  // table.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = at + 2 + i * kEntrySize;
    const std::uint64_t length = TypeSize(Get16(e + 2)) * Get32(e + 4);
    const std::size_t offset = Get32(e + 8);
    // A value of more than four bytes lies at its offset.
    if (length > 4 && length <= size && clear(offset, static_cast<std::size_t>(length)))
      std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), static_cast<std::size_t>(length),
                  std::uint8_t{0});
  }
  // The table, with its link to a next IFD where the bytes hold one.
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.begin() + static_cast<std::ptrdiff_t>(end),
            std::uint8_t{0});
}

bool ExifBlock::DropLocation() {
  if (!readable_) return false;
  bool removed = false;
  // An offset of 0 marks a table that was not read.
  for (const std::size_t table : {ifd0At_, exifAt_, ifd1At_}) {
    if (table == 0) continue;
    // Takes out one pointer a round, as a table may name the GPS IFD more than once. The count
    // drops by one each time, so the loop ends.
    for (;;) {
      // Read again each time: a hostile block may lay one table over another.
      const std::size_t size = bytes_.size();
      const std::size_t count = Get16(table);
      const std::size_t first = table + 2;
      if (count > (size - first) / kEntrySize) break;
      const std::size_t end = first + count * kEntrySize;
      std::size_t gps = first;
      while (gps < end && Get16(gps) != kTagGpsIfd) gps += kEntrySize;
      if (gps == end) break;
      const std::uint32_t type = Get16(gps + 2);
      // Must come before the entries move up, which overwrites this one. A pointer of any other
      // form is not followed, but its entry is still removed.
      if ((type == kTypeLong || type == kTypeIfd) && Get32(gps + 4) == 1) ZeroGpsIfd(Get32(gps + 8));
      // The entries after it and the link to the next IFD move up by one
      // entry; the twelve bytes that end the table then are zeroed.
      const std::size_t moved = end + (size - end >= 4 ? 4 : 0);
      // For a table at 100 with five entries and the pointer third, bytes 138 to 165 move to 126,
      // and 154 to 165 become zeros. The link goes from 162 to 150, just behind the four entries
      // left, where readers look for it. Copying forward is right for this overlap because the
      // destination starts before the source.
      std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(gps + kEntrySize),
                bytes_.begin() + static_cast<std::ptrdiff_t>(moved), bytes_.begin() + static_cast<std::ptrdiff_t>(gps));
      std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(moved - kEntrySize),
                bytes_.begin() + static_cast<std::ptrdiff_t>(moved), std::uint8_t{0});
      Put16(table, static_cast<std::uint32_t>(count - 1));
      removed = true;
    }
  }
  // Every entry read before now stands elsewhere: read the block again.
  if (removed) *this = ExifBlock(std::move(bytes_));
  return removed;
}

}  // namespace plorix
