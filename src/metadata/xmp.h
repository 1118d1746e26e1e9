// In-place edits of a standard XMP packet (the bytes of an APP1 segment after
// its namespace name): the few numbers a conversion changes. The packet keeps
// its size, so the segment does. A number written with as many digits as the
// old one takes its place; one with more or fewer digits takes the
// difference from, or gives it to, the white space that pads the packet
// before its closing "<?xpacket end", which XMP keeps for exactly such
// edits. Without room there the number is left as it was.
//
// Properties are found under their usual prefixes (tiff:, exif:), in either
// of RDF's forms: an attribute (tiff:Orientation="6") or an element
// (<tiff:Orientation>6</tiff:Orientation>). Nothing else is parsed; a packet
// of any content costs time in proportion to its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plorix {

class XmpPacket {
 public:
  explicit XmpPacket(std::string text) : text_(std::move(text)) {}

  // What became of one edit.
  enum class Edit {
    Done,        // every value found rewritten
    Absent,      // no such property: nothing to do
    NotInPlace,  // a value that is no number, or a number that does not fit
                 // (left as it was)
  };

  // Each tiff:Orientation from 1 to 8 becomes `table[value]`; other values
  // are none a reader takes, and stay.
  Edit SetOrientation(const int (&table)[9]);
  // Every tiff:Orientation that is a number, whatever it holds, becomes
  // `value`.
  Edit SetOrientation(int value);
  // exif:PixelXDimension / exif:PixelYDimension and tiff:ImageWidth /
  // tiff:ImageLength.
  Edit SetPixelSize(std::uint32_t width, std::uint32_t height);

  // Leaves the location out: every exif:GPS... property, photoshop:City,
  // photoshop:State, photoshop:Country and Iptc4xmpCore:Location, as an
  // attribute or as an element with all it holds, becomes spaces, which RDF
  // reads as nothing; the packet keeps its size. True when one was found.
  bool DropLocation();

  const std::string& Text() const noexcept { return text_; }

 private:
  struct Value {
    std::size_t at = 0;
    std::size_t length = 0;
    bool digits = false;  // digits only, and not too many
    std::uint64_t number = 0;
  };
  // Every value of the property `name`, last first, white space around it
  // left out.
  std::vector<Value> Values(std::string_view name) const;
  // Writes `digits` over the value, with the padding making up the difference.
  bool Replace(const Value& value, const std::string& digits);
  Edit SetNumber(std::string_view name, std::uint32_t number);

  // Blanks the property whose name starts at `at` and is `length` long;
  // false where it is no attribute or element that can be told whole.
  bool Blank(std::size_t at, std::size_t length);

  std::string text_;
};

}  // namespace plorix
