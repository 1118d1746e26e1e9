// Metadata made by hand for the tests of kept metadata: a colour profile in
// APP2 chunks, an XMP packet in APP1, and the TIFF bytes of EXIF blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace plorix::metadatatest
