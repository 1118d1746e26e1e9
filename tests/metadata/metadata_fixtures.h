// Metadata segments made by hand for the tests of kept metadata: a colour
// profile in APP2 chunks and an XMP packet in APP1.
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

}  // namespace plorix::metadatatest
