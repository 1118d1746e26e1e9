// The EXIF reader and in-place editor on arbitrary blocks: the edits an
// output gets (Orientation, pixel size, the thumbnail turned or removed),
// and the header walk over arbitrary files. Nothing may be read outside the
// block, nothing but a thumbnail that ends the block may change its size,
// and what the editor writes must read back. The same bytes as an XMP
// packet, whose edits never change its size, and as a colour profile's
// chunk, which is carried as it is or removed.
// Input: one byte choosing the operation and the upright turn, then the
// TIFF block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/jpeg_markers.h"
#include "driver/batch_steps.h"
#include "metadata/exif.h"
#include "metadata/keep_metadata.h"
#include "metadata/xmp.h"
#include "pixels/orientation.h"
#include "property_check.h"

namespace {

using plorix::PictureTurn;

PictureTurn Operation(unsigned which) {
  switch (which % 6) {
    case 0: return PictureTurn::MirrorLeftRight();
    case 1: return PictureTurn::MirrorTopBottom();
    case 2: return PictureTurn::QuarterCounterClockwise();
    case 3: return PictureTurn::Half();
    case 4: return PictureTurn::QuarterClockwise();
    default: return PictureTurn();  // a downscale
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned choice = data[0];
  const std::vector<std::uint8_t> tiff(data + 1, data + size);

  // The block alone: every edit, then the thumbnail given its own bytes.
  {
    plorix::ExifBlock block(tiff);
    const int before = block.Orientation();
    CHECK(before >= 0 && before <= 8);
    const int wanted = static_cast<int>(choice % 8) + 1;
    const auto edit = block.SetOrientation(wanted);
    // (IFD1 may be laid over IFD0 in a hostile block; its own Orientation is
    // written too.)
    if (edit == plorix::ExifBlock::Edit::Done && before != 0 && !block.HasIfd1()) CHECK(block.Orientation() == wanted);
    block.SetPixelSize(choice * 7u, 65536u + choice);
    CHECK(block.Bytes().size() == tiff.size());
    const std::span<const std::uint8_t> thumbnail = block.Thumbnail();
    if (!thumbnail.empty()) {
      CHECK(thumbnail.data() >= block.Bytes().data() &&
            thumbnail.data() + thumbnail.size() <= block.Bytes().data() + block.Bytes().size());
      // The thumbnail's own bytes, given back through a view of the block.
      if (block.ReplaceThumbnail(thumbnail, 65527)) CHECK(block.Bytes().size() == tiff.size());
    }
  }
  // Removal on its own: IFD0 reads as before and leads to no thumbnail.
  {
    plorix::ExifBlock block(tiff);
    block.RemoveThumbnail();
    CHECK(block.Bytes().size() <= tiff.size());
    const plorix::ExifBlock reread(block.Bytes());
    CHECK(reread.Readable() == block.Readable());
    CHECK(reread.Thumbnail().empty());
    CHECK(reread.Orientation() == plorix::ExifBlock(tiff).Orientation());
  }

  // The location left out: nothing changes size, the block stays readable,
  // and an XMP packet keeps its size too.
  {
    plorix::ExifBlock block(tiff);
    const bool readable = block.Readable();
    block.DropLocation();
    CHECK(block.Bytes().size() == tiff.size());
    CHECK(block.Readable() == readable);
    CHECK(plorix::ExifBlock(block.Bytes()).Readable() == readable);
    plorix::XmpPacket packet(std::string(tiff.begin(), tiff.end()));
    packet.DropLocation();
    CHECK(packet.Text().size() == tiff.size());
  }

  // As an output's edit of its source's APP1 segment.
  {
    std::vector<plorix::JpegMarker> segments(1);
    segments[0].code = 0xE1;
    segments[0].payload = {'E', 'x', 'i', 'f', 0, 0};
    segments[0].payload.insert(segments[0].payload.end(), tiff.begin(), tiff.end());
    plorix::FileNotes notes;
    plorix::SegmentTally tally;
    tally.Take({segments[0].code, segments[0].payload});
    const plorix::Transform upright = plorix::SourceUpright(tally.exif ? &*tally.exif : nullptr, "fuzz", notes);
    CHECK(upright.divisor == 1);
    plorix::FileRoute route;
    route.operation = {Operation(choice >> 3)};
    if ((choice & 0x40) != 0) route.upright = upright;
    // A JPEG thumbnail moved by TurboJPEG first, as a lossless run does.
    route.method = (choice & 0x80) != 0 ? plorix::Method::MoveBlocks : plorix::Method::Reencode;
    plorix::OutputFacts facts;
    static_cast<plorix::Turning&>(facts) = route;
    facts.thumbnail = plorix::ThumbnailMakerFor(route, 70);
    facts.width = 1 + choice;
    facts.height = 1 + (choice >> 1);
    const bool dropLocation = (choice & 0x20) != 0;
    facts.keeps = dropLocation ? plorix::KeptSegments::AllButLocation : plorix::KeptSegments::All;
    const std::size_t sizeBefore = segments[0].payload.size();
    plorix::EditForOutput(segments, facts, "fuzz", notes);
    // A block that cannot be read is carried as it is, or removed where the
    // location is to be left out.
    const bool readable = plorix::ExifBlock(tiff).Readable();
    CHECK(segments.size() == (dropLocation && !readable ? 0u : 1u));
    if (!segments.empty()) {
      const std::vector<std::uint8_t>& out = segments[0].payload;
      CHECK(out.size() >= 6 && out[0] == 'E' && out[5] == 0);
      // Only a thumbnail that ends the block changes its size, within a segment.
      CHECK(out.size() <= (sizeBefore > plorix::kMaxMarkerPayload ? sizeBefore : plorix::kMaxMarkerPayload));
      if (!readable) CHECK(out.size() == sizeBefore);
    }
  }

  // As an XMP packet and a colour profile beside each other.
  {
    plorix::XmpPacket packet(std::string(tiff.begin(), tiff.end()));
    int table[9] = {};
    for (int i = 1; i <= 8; ++i) table[i] = static_cast<int>((i + choice) % 8) + 1;
    packet.SetOrientation(table);
    packet.SetPixelSize(choice * 1001u, 7u + choice);
    CHECK(packet.Text().size() == tiff.size());

    const std::string xmpName("http://ns.adobe.com/xap/1.0/", 29);
    const std::string iccName("ICC_PROFILE", 12);
    std::vector<plorix::JpegMarker> segments(2);
    segments[0].code = 0xE1;
    segments[0].payload.assign(xmpName.begin(), xmpName.end());
    segments[0].payload.insert(segments[0].payload.end(), tiff.begin(), tiff.end());
    segments[1].code = 0xE2;
    segments[1].payload.assign(iccName.begin(), iccName.end());
    segments[1].payload.insert(segments[1].payload.end(), tiff.begin(), tiff.end());
    const std::vector<std::uint8_t> profile = segments[1].payload;
    plorix::OutputFacts facts;
    facts.operation = {Operation(choice >> 3)};
    facts.width = 1 + choice * 40u;
    facts.height = 1 + choice;
    facts.components = (choice & 1) != 0 ? 1 : 3;
    plorix::FileNotes notes;
    plorix::EditForOutput(segments, facts, "fuzz", notes);
    CHECK(!segments.empty() && segments[0].payload.size() == xmpName.size() + tiff.size());
    CHECK(segments.size() == 1 || (segments.size() == 2 && segments[1].payload == profile));
  }

  // The whole input as a JPEG file's header.
  plorix::ReadJpegHead({data, size}, [&](const plorix::JpegSegmentView& s) {
    CHECK(s.payload.data() >= data && s.payload.data() + s.payload.size() <= data + size);
  });
  return 0;
}
