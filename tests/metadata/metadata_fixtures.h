// Metadata made by hand for the tests of kept metadata: a colour profile in
// APP2 chunks, an XMP packet in APP1, the TIFF bytes of EXIF blocks, and an
// EXIF block whose Olympus maker notes point to a preview.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>
#include "driver/batch_steps.h"
#include "metadata/keep_metadata.h"

#include "codec/jpeg_markers.h"

namespace plorix::metadatatest {

using Bytes = std::vector<std::uint8_t>;

// A profile's header of 128 bytes and an empty tag table, with `space` as
// its data colour space, in `chunks` APP2 segments listed in `order`.
inline std::vector<JpegMarker> Profile(const std::string& space, const std::vector<int>& order) {
  Bytes profile(132, 0);
  profile[3] = 132;
  profile[8] = 4;
  const std::string fields = "mntr" + space + "XYZ ";
  std::copy(fields.begin(), fields.end(), profile.begin() + 12);
  const std::string magic = "acsp";
  std::copy(magic.begin(), magic.end(), profile.begin() + 36);
  const auto chunks = order.size();
  const std::size_t piece = (profile.size() + chunks - 1) / chunks;
  std::vector<JpegMarker> out;
  for (const int number : order) {
    const std::string name("ICC_PROFILE\0", 12);
    Bytes payload(name.begin(), name.end());
    payload.push_back(static_cast<std::uint8_t>(number));
    payload.push_back(static_cast<std::uint8_t>(chunks));
    const std::size_t from = static_cast<std::size_t>(number - 1) * piece;
    const std::size_t to = std::min(profile.size(), from + piece);
    payload.insert(payload.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                   profile.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back({0xE2, payload});
  }
  return out;
}

inline std::string Packet(const std::string& description, std::size_t padding) {
  return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
         description + "</rdf:RDF></x:xmpmeta>\n" + std::string(padding, ' ') + "<?xpacket end='w'?>";
}

inline std::vector<std::uint8_t> XmpPayload(const std::string& packet) {
  // Byte by byte: GCC 12 sees a false -Warray-bounds in an insert here.
  std::vector<std::uint8_t> payload;
  for (const char c : std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet)
    payload.push_back(static_cast<std::uint8_t>(c));
  return payload;
}

// An EXIF segment's payload: its name, then the TIFF bytes. Sized once and
// filled, not grown from a six-byte vector, which GCC 12 at -O3 takes for an
// overflow (-Warray-bounds).
inline Bytes ExifPayload(const Bytes& tiff) {
  static constexpr std::uint8_t kName[6] = {'E', 'x', 'i', 'f', 0, 0};
  Bytes payload(sizeof kName + tiff.size());
  std::copy(std::begin(kName), std::end(kName), payload.begin());
  std::copy(tiff.begin(), tiff.end(), payload.begin() + sizeof kName);
  return payload;
}

// TIFF bytes of either byte order, written at given offsets.
class TiffBytes {
 public:
  explicit TiffBytes(bool bigEndian) : big_(bigEndian) {}
  void U16(std::size_t at, std::uint32_t v) {
    Grow(at + 2);
    bytes_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
    bytes_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
  }
  void U32(std::size_t at, std::uint32_t v) {
    U16(at + (big_ ? 0 : 2), v >> 16);
    U16(at + (big_ ? 2 : 0), v & 0xFFFF);
  }
  void Raw(std::size_t at, const std::string& text) {
    Grow(at + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) bytes_[at + i] = static_cast<std::uint8_t>(text[i]);
  }
  struct Entry {
    std::uint32_t tag, type, count, value;  // a SHORT of count 1 stands in the first two bytes
  };
  // An IFD at `at` (no next IFD); gives its size.
  std::size_t Ifd(std::size_t at, const std::vector<Entry>& entries) {
    U16(at, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const std::size_t field = at + 2 + 12 * i;
      U16(field, e.tag);
      U16(field + 2, e.type);
      U32(field + 4, e.count);
      if (e.type == 3 && e.count == 1) {
        U16(field + 8, e.value);
        U16(field + 10, 0);
      } else {
        U32(field + 8, e.value);
      }
    }
    U32(at + 2 + 12 * entries.size(), 0);
    return 2 + 12 * entries.size() + 4;
  }
  // The bytes of `other` from `at` on, as they are.
  void Append(std::size_t at, const Bytes& other) {
    Grow(at + other.size());
    std::copy(other.begin(), other.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  void Grow(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(size);
  }
  bool big_;
  Bytes bytes_;
};

// An Olympus maker note as the cameras write it: a name, the note's byte
// order and a version, an IFD whose CameraSettings (0x2020) lead to a second
// IFD, and there the preview's PreviewImageValid, PreviewImageStart and
// PreviewImageLength. Offsets count from the note's first byte.
struct OlympusNote {
  bool omSystem = false;        // headed "OM SYSTEM" (16 bytes), not "OLYMPUS" (12)
  bool bigEndian = false;       // the note's own byte order
  bool settingsAsData = false;  // CameraSettings stored as the tag's data, not named by an IFD pointer
  std::uint32_t valid = 1, start = 0, length = 0;
};

// The maker note's bytes, `tail` after its IFDs.
inline Bytes OlympusMakerNote(const OlympusNote& note, const Bytes& tail = {}) {
  TiffBytes t(note.bigEndian);
  const std::string order = note.bigEndian ? "MM" : "II";
  const std::size_t header = note.omSystem ? 16 : 12;
  t.Raw(0, note.omSystem ? std::string("OM SYSTEM\0\0\0", 12) + order + std::string("\x04\0", 2)
                         : std::string("OLYMPUS\0", 8) + order + std::string("\x03\0", 2));
  constexpr std::uint32_t kUndefined = 7, kLong = 4, kIfd = 13;
  const std::uint32_t version = note.bigEndian ? 0x30313030u : 0x30303130u;  // "0100"
  const std::size_t settingsAt = header + 2 + 2 * 12 + 4;
  const std::vector<TiffBytes::Entry> settings{{0x0000, kUndefined, 4, version},
                                               {0x0100, kLong, 1, note.valid},
                                               {0x0101, kLong, 1, note.start},
                                               {0x0102, kLong, 1, note.length}};
  const auto settingsSize = static_cast<std::uint32_t>(2 + 12 * settings.size() + 4);
  t.Ifd(header, {{0x0000, kUndefined, 4, version},
                 {0x2020, note.settingsAsData ? kUndefined : kIfd, note.settingsAsData ? settingsSize : 1,
                  static_cast<std::uint32_t>(settingsAt)}});
  t.Ifd(settingsAt, settings);
  t.Append(settingsAt + settingsSize, tail);
  return t.bytes();
}

// A little-endian EXIF block (the TIFF bytes): IFD0 (Make, Orientation 1,
// the Exif IFD) and the Exif IFD's MakerNote, `note`, at `NoteAt()`.
inline Bytes ExifWithMakerNote(const Bytes& note) {
  TiffBytes t(false);
  t.Raw(0, std::string("II*\0\x08\0\0\0", 8));
  const std::string make("OLYMPUS IMAGING CORP.\0", 22);
  const std::uint32_t makeAt = 8 + 2 + 3 * 12 + 4;
  const auto exifAt = static_cast<std::uint32_t>(makeAt + make.size());
  t.Ifd(8, {{0x010F, 2, static_cast<std::uint32_t>(make.size()), makeAt}, {0x0112, 3, 1, 1}, {0x8769, 4, 1, exifAt}});
  t.Raw(makeAt, make);
  const std::uint32_t noteAt = exifAt + 2 + 12 + 4;
  t.Ifd(exifAt, {{0x927C, 7, static_cast<std::uint32_t>(note.size()), noteAt}});
  t.Append(noteAt, note);
  return t.bytes();
}

// Where ExifWithMakerNote puts the maker note in the block.
constexpr std::size_t kMakerNoteAt = 8 + 2 + 3 * 12 + 4 + 22 + 2 + 12 + 4;
// ---- TIFF bytes, little-endian ------------------------------------------------

// A SHORT or a LONG written at `at`, the bytes grown to hold it.
inline void Put16(Bytes& b, std::size_t at, unsigned v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// An IFD entry whose value stands in its four bytes: a LONG, or SHORTs from
// the first two bytes on (TwoShorts).
struct IfdEntry {
  unsigned tag, type;
  std::uint32_t count, value;
};

// Two SHORTs as an entry's value.
constexpr std::uint32_t TwoShorts(unsigned first, unsigned second) {
  return (first & 0xFFFFu) | (second & 0xFFFFu) << 16;
}

// An IFD of `entries` at `at`, linked to `next`.
inline void PutIfd(Bytes& b, std::size_t at, const std::vector<IfdEntry>& entries, std::uint32_t next) {
  Put16(b, at, static_cast<unsigned>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t e = at + 2 + 12 * i;
    Put16(b, e, entries[i].tag);
    Put16(b, e + 2, entries[i].type);
    Put32(b, e + 4, entries[i].count);
    Put32(b, e + 8, entries[i].value);
  }
  Put32(b, at + 2 + 12 * entries.size(), next);
}

// Where IFD1 stands after an IFD0 of one entry at 8.
constexpr std::size_t kIfd1 = 8 + 2 + 12 + 4;

// An EXIF block whose IFD1 holds an uncompressed thumbnail in strips: the
// TIFF bytes, where the strips' data begins, and how many entries IFD1 has.
struct StripBlock {
  Bytes tiff;
  std::size_t dataAt = 0;
  std::size_t ifd1Entries = 0;
};

// The source's turn upright as the walk of a head with `segments` gives it.
inline Transform UprightOf(const std::vector<JpegMarker>& segments, const std::string& name, FileNotes& notes) {
  SegmentTally tally;
  for (const JpegMarker& s : segments) tally.Take({s.code, s.payload});
  return SourceUpright(tally.exif ? &*tally.exif : nullptr, name, notes);
}

// The facts of a re-encoded output whose picture is `whole` of its source's
// stored one, all of it the turn upright where `upright`; its thumbnail is
// made as the photo was, at `quality`.
inline OutputFacts Facts(Transform whole, bool upright, std::uint32_t width, std::uint32_t height, int quality = 70) {
  FileRoute route;
  if (upright)
    route.upright = whole;
  else
    route.operation = whole;
  return {route, width, height, 3, ThumbnailMakerFor(route, quality)};
}

}  // namespace plorix::metadatatest
