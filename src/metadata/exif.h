// A small reader and in-place editor of the TIFF structure inside an EXIF
// block (the bytes of an APP1 "Exif" segment after its six-byte name). It
// knows the few tags a conversion changes: the Orientation, the pixel
// dimensions, the IFD1 thumbnail, and one maker note's pointer to a preview
// kept after the picture. Nothing in the block ever moves: values
// are rewritten where they stand, at their own size, so offsets held
// elsewhere (maker notes above all) stay true. The one change of size is a
// thumbnail that ends the block, which may shrink or grow there.
//
// Every read is checked against the block's size; a block of any content
// costs time in proportion to its size and is never read outside its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pixels/orientation.h"

namespace plorix {

class ExifBlock {
 public:
  // Parses the TIFF header and the IFDs found from it (IFD0, the Exif IFD,
  // IFD1). Never raises for any content.
  explicit ExifBlock(std::vector<std::uint8_t> tiff);

  // The TIFF header and IFD0 could be read; when false nothing can be edited
  // and the block is to be carried as it is.
  bool Readable() const noexcept { return readable_; }

  // The Orientation of IFD0 (1 to 8), or 0 when it is missing or holds
  // anything else. Of a tag written twice the first counts, as readers take
  // it.
  int Orientation() const noexcept;

  // What became of one edit.
  enum class Edit {
    Done,        // rewritten in place
    Absent,      // no such tag: nothing to do
    NotInPlace,  // the tag is there but of a form that cannot be rewritten
                 // without moving data (left as it was)
  };
  // Every Orientation of IFD0 and IFD1, whatever it holds, becomes `value`.
  Edit SetOrientation(int value);
  // Every Orientation of IFD0 that holds 1 to 8 becomes `table[its value]`:
  // of a tag written twice, each entry keeps for its readers what it said.
  // IFD1's take what IFD0's first became, and stay when that holds no such
  // value.
  Edit SetOrientation(const int (&table)[9]);
  // PixelXDimension / PixelYDimension of the Exif IFD and ImageWidth /
  // ImageLength of IFD0; Done when every one present was rewritten. A
  // dimension stored as two SHORTs (some cameras write it so) gets the value
  // in its first, which readers take.
  Edit SetPixelSize(std::uint32_t width, std::uint32_t height);

  // IFD0 links to an IFD1 that could be read.
  bool HasIfd1() const noexcept { return hasIfd1_; }
  // IFD1 stores its thumbnail as uncompressed strips.
  bool StripThumbnail() const noexcept { return hasIfd1_ && ifd1_.stripOffsets.found; }
  // Turns the pixels of an uncompressed thumbnail in place, the strips where
  // they stand, and swaps its ImageWidth and ImageLength for a quarter turn:
  // nothing changes size. Only RGB of 8 bits a sample, the samples of a pixel
  // together, in strips one after the other (one strip for a quarter turn,
  // whose rows change length); false, with nothing changed, for any other
  // form.
  bool TurnStripThumbnail(const PictureTurn& turn);
  // The IFD1 thumbnail (a JPEG stream), empty when there is none or its
  // offset and length do not lie inside the block.
  std::span<const std::uint8_t> Thumbnail() const noexcept;
  // Puts `jpeg` in the thumbnail's place: where it fits in the old bytes (the
  // rest is zeroed), or where the thumbnail ends the block, which then ends
  // with the new one, as long as the block stays within `maxSize`. False
  // (nothing changed) otherwise.
  bool ReplaceThumbnail(std::span<const std::uint8_t> jpeg, std::size_t maxSize);
  // The most bytes ReplaceThumbnail takes for a block of at most `maxSize`;
  // 0 when there is no JPEG thumbnail.
  std::size_t ThumbnailRoom(std::size_t maxSize) const noexcept;
  // Unlinks IFD1 from IFD0 and zeroes the thumbnail's bytes (a thumbnail
  // that ends the block is cut off), and the strips of an uncompressed one:
  // unlinked, they would still hold the unturned picture.
  void RemoveThumbnail();

  // Olympus maker notes (headed "OLYMPUS" or "OM SYSTEM") point to a preview
  // picture from their CameraSettings, and some cameras store it after the
  // picture's end, where nothing of the source is carried. Such a pointer,
  // to bytes outside the block, is cleared as ExifTool clears it when it
  // deletes a preview: PreviewImageValid, PreviewImageStart and
  // PreviewImageLength become 0 where they stand. True when it was cleared.
  // A preview inside the block, and every other maker note, are left.
  bool ClearPreviewOutside();

  // Leaves the location out: every GPS IFD pointer of IFD0, the Exif IFD
  // and IFD1 is taken out of its table (the entries after it move up by
  // one, the table's last twelve bytes become zeros: nothing else moves),
  // and the GPS IFD's table and its values are zeroed where they lie clear
  // of the other tables and of the maker notes, so that no coordinate is
  // left in the bytes either. True when a pointer was removed.
  bool DropLocation();

  const std::vector<std::uint8_t>& Bytes() const noexcept { return bytes_; }

 private:
  struct Entry {
    bool found = false;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::size_t valueAt = 0;  // offset of the entry's four-byte value field
  };
  struct Ifd {
    // `orientation` is the first of `orientations`, every entry of the tag.
    std::vector<Entry> orientations;
    Entry orientation, makerNote, width, height, exifPointer, pixelX, pixelY, thumbOffset, thumbLength, stripOffsets,
        stripCounts;
    // How an uncompressed thumbnail's samples are laid out.
    Entry compression, photometric, samplesPerPixel, bitsPerSample, planar, rowsPerStrip;
  };

  bool ReadIfd(std::size_t offset, Ifd& ifd, std::size_t* nextAt);
  std::uint32_t Get16(std::size_t at) const noexcept;
  std::uint32_t Get32(std::size_t at) const noexcept;
  void Put16(std::size_t at, std::uint32_t value) noexcept;
  void Put32(std::size_t at, std::uint32_t value) noexcept;
  // The value of a SHORT or LONG entry of count 1, or false.
  bool Value(const Entry& e, std::uint32_t& value) const noexcept;
  Edit SetValue(const Entry& e, std::uint32_t value) noexcept;
  // SetValue on each of `entries`.
  Edit SetValues(const std::vector<Entry>& entries, std::uint32_t value) noexcept;
  // SetValue, and the first of two SHORTs.
  Edit SetDimension(const Entry& e, std::uint32_t value) noexcept;
  // Value `i` of a SHORT or LONG entry of any count, or false when it does
  // not lie inside the block.
  bool ValueAt(const Entry& e, std::uint32_t i, std::uint32_t& value) const noexcept;
  // Zeroes the bytes from `offset` on when they lie inside the block and
  // clear of the tables read.
  void ZeroData(std::uint32_t offset, std::uint32_t length) noexcept;
  // The bytes from `offset` on lie inside the block and clear of the tables.
  bool FreeData(std::size_t offset, std::size_t length) const noexcept;
  // Where IFD1's uncompressed RGB pixels start, rows of `width` pixels one
  // after the other, when TurnStripThumbnail can turn them by `turn`.
  bool TurnableStrips(const PictureTurn& turn, std::uint32_t& width, std::uint32_t& height,
                      std::size_t& offset) const noexcept;

  // The bytes lie clear of the maker notes' data.
  bool ClearOfMakerNote(std::size_t offset, std::size_t length) const noexcept;
  // Zeroes the GPS IFD at `at`: its values, then its table.
  void ZeroGpsIfd(std::size_t at) noexcept;

  struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  std::vector<std::uint8_t> bytes_;
  std::vector<Range> tables_;  // the IFD tables read, with their next-IFD links
  bool readable_ = false;
  bool bigEndian_ = false;
  Ifd ifd0_, exif_, ifd1_;
  std::size_t ifd0At_ = 0, exifAt_ = 0, ifd1At_ = 0;  // where each table read stands; 0 when none
  std::size_t ifd0NextAt_ = 0;                        // where IFD0 names IFD1; 0 when absent
  bool hasIfd1_ = false;
};

}  // namespace plorix
