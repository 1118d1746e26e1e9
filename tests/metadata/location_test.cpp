// The location left out of kept metadata: the GPS IFD taken out of an EXIF
// block with nothing else moved and no coordinate left in its bytes, and the
// XMP packet's location properties blanked in either of RDF's forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "metadata/exif.h"
#include "metadata/keep_metadata.h"
#include "metadata/xmp.h"
#include "metadata_fixtures.h"

namespace plorix {
namespace {

using metadatatest::Bytes;
using metadatatest::ExifPayload;
using metadatatest::Packet;
using metadatatest::TiffBytes;
using metadatatest::XmpPayload;

constexpr std::uint32_t kGps = 0x8825;

// A block with IFD0 (Make, Orientation 6, the Exif IFD and the GPS IFD where
// the case puts it), an IFD1, an Exif IFD with a maker note, and a GPS IFD
// with a latitude stored at an offset.
struct LocatedBlock {
  Bytes tiff;
  std::size_t latitudeAt = 0, gpsAt = 0, noteAt = 0, makeAt = 0;
};

enum class GpsPointer { First, Middle, Last, Twice, InExifIfd, ToIfd0, IntoMakerNote, PastTheEnd };

LocatedBlock Located(GpsPointer where, bool bigEndian) {
  TiffBytes t(bigEndian);
  t.Raw(0, bigEndian ? std::string("MM\0*\0\0\0\x08", 8) : std::string("II*\0\x08\0\0\0", 8));
  LocatedBlock b;
  const std::size_t ifd0Entries = where == GpsPointer::InExifIfd ? 3 : (where == GpsPointer::Twice ? 5 : 4);
  const std::size_t ifd0Size = 2 + 12 * ifd0Entries + 4;
  b.makeAt = 8 + ifd0Size;
  const std::size_t exifAt = b.makeAt + 8;
  const std::size_t exifEntries = where == GpsPointer::InExifIfd ? 2 : 1;
  b.noteAt = exifAt + 2 + 12 * exifEntries + 4;
  b.gpsAt = b.noteAt + 16;
  b.latitudeAt = b.gpsAt + 2 + 3 * 12 + 4;
  const std::size_t ifd1At = b.latitudeAt + 24;

  std::uint32_t gpsTarget = static_cast<std::uint32_t>(b.gpsAt);
  if (where == GpsPointer::ToIfd0) gpsTarget = 8;
  if (where == GpsPointer::IntoMakerNote) gpsTarget = static_cast<std::uint32_t>(b.noteAt);
  if (where == GpsPointer::PastTheEnd) gpsTarget = 0x10000;
  const TiffBytes::Entry make{0x010F, 2, 6, static_cast<std::uint32_t>(b.makeAt)};
  const TiffBytes::Entry orientation{0x0112, 3, 1, 6};
  const TiffBytes::Entry exif{0x8769, 4, 1, static_cast<std::uint32_t>(exifAt)};
  const TiffBytes::Entry gps{kGps, 4, 1, gpsTarget};
  std::vector<TiffBytes::Entry> ifd0;
  switch (where) {
    case GpsPointer::First: ifd0 = {gps, make, orientation, exif}; break;
    case GpsPointer::Middle: ifd0 = {make, orientation, gps, exif}; break;
    case GpsPointer::Twice: ifd0 = {make, gps, orientation, exif, gps}; break;
    case GpsPointer::InExifIfd: ifd0 = {make, orientation, exif}; break;
    default: ifd0 = {make, orientation, exif, gps}; break;
  }
  t.Ifd(8, ifd0);
  t.U32(8 + 2 + 12 * ifd0.size(), static_cast<std::uint32_t>(ifd1At));
  t.Raw(b.makeAt, std::string("Maker\0\0\0", 8));
  std::vector<TiffBytes::Entry> exifIfd{{0x927C, 7, 16, static_cast<std::uint32_t>(b.noteAt)}};
  if (where == GpsPointer::InExifIfd) exifIfd.push_back(gps);
  t.Ifd(exifAt, exifIfd);
  t.Raw(b.noteAt, "NOTE-0123456789!");
  t.Ifd(b.gpsAt,
        {{0x0000, 1, 4, 0x00000302}, {0x0001, 2, 2, 'N'}, {0x0002, 5, 3, static_cast<std::uint32_t>(b.latitudeAt)}});
  for (std::uint32_t i = 0; i < 6; ++i) t.U32(b.latitudeAt + 4 * i, 48 + i);
  t.Ifd(ifd1At, {{0x0103, 3, 1, 6}});
  b.tiff = t.bytes();
  return b;
}

// The tags of the IFD at `at`, in their order, and where its link to the
// next IFD leads.
std::vector<std::uint32_t> Tags(const Bytes& tiff, std::size_t at, std::uint32_t* next = nullptr) {
  const bool big = tiff[0] == 'M';
  const auto get16 = [&](std::size_t i) -> std::uint32_t {
    return big ? (tiff[i] << 8 | tiff[i + 1]) : (tiff[i + 1] << 8 | tiff[i]);
  };
  std::vector<std::uint32_t> tags;
  const std::size_t count = get16(at);
  for (std::size_t i = 0; i < count; ++i) tags.push_back(get16(at + 2 + 12 * i));
  const std::size_t link = at + 2 + 12 * count;
  if (next) *next = big ? get16(link) << 16 | get16(link + 2) : get16(link + 2) << 16 | get16(link);
  return tags;
}

bool Zeros(const Bytes& bytes, std::size_t at, std::size_t length) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + length), [](std::uint8_t b) { return b == 0; });
}

TEST(DropLocation, TheGpsIfdLeavesTheBlockAndNothingElseMoves) {
  struct Case {
    const char* name;
    GpsPointer where;
    bool zeroed;  // the GPS IFD's table and latitude are zeros afterwards
  };
  const Case cases[] = {
      {"first", GpsPointer::First, true},
      {"middle", GpsPointer::Middle, true},
      {"last", GpsPointer::Last, true},
      {"twice", GpsPointer::Twice, true},
      {"in the Exif IFD", GpsPointer::InExifIfd, true},
      // Hostile pointers: the entry goes, and nothing it points at is zeroed.
      {"to IFD0", GpsPointer::ToIfd0, false},
      {"into the maker note", GpsPointer::IntoMakerNote, false},
      {"past the end", GpsPointer::PastTheEnd, false},
  };
  for (const bool big : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (big ? ", big-endian" : ", little-endian"));
      const LocatedBlock source = Located(c.where, big);
      std::uint32_t ifd1At = 0;
      std::vector<std::uint32_t> tags = Tags(source.tiff, 8, &ifd1At);
      std::erase(tags, kGps);

      ExifBlock block(source.tiff);
      ASSERT_TRUE(block.Readable());
      EXPECT_TRUE(block.DropLocation());
      const Bytes& out = block.Bytes();
      ASSERT_EQ(out.size(), source.tiff.size());
      std::uint32_t next = 0;
      EXPECT_EQ(Tags(out, 8, &next), tags);
      EXPECT_EQ(next, ifd1At) << "IFD1 is still linked";
      EXPECT_TRUE(block.HasIfd1());
      EXPECT_EQ(block.Orientation(), 6);
      const std::size_t exifAt = source.makeAt + 8;
      EXPECT_EQ(Tags(out, exifAt), std::vector<std::uint32_t>{0x927C});
      EXPECT_TRUE(Zeros(out, 8 + 2 + 12 * tags.size() + 4, source.makeAt - (8 + 2 + 12 * tags.size() + 4)))
          << "the end of the shortened table";
      // The other data where it was; the maker note whole.
      EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(source.makeAt),
                             out.begin() + static_cast<std::ptrdiff_t>(source.makeAt + 8),
                             source.tiff.begin() + static_cast<std::ptrdiff_t>(source.makeAt)));
      EXPECT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(source.noteAt),
                             out.begin() + static_cast<std::ptrdiff_t>(source.noteAt + 16),
                             source.tiff.begin() + static_cast<std::ptrdiff_t>(source.noteAt)));
      const std::size_t gpsBytes = source.latitudeAt + 24 - source.gpsAt;
      EXPECT_EQ(Zeros(out, source.gpsAt, gpsBytes), c.zeroed);

      // Once out, nothing more to do.
      const Bytes once = out;
      EXPECT_FALSE(block.DropLocation());
      EXPECT_EQ(block.Bytes(), once);
    }
  }
}

// Through EditForOutput: every EXIF block loses its location, an unreadable
// one is removed with a line, and without the request nothing changes.
TEST(DropLocation, EveryExifBlockLosesItsLocationAndAnUnreadableOneGoes) {
  const Bytes located = ExifPayload(Located(GpsPointer::Middle, false).tiff);
  const Bytes unreadable = ExifPayload(Bytes{'I', 'I', 0, 0});
  const auto LocatedTags = [](const JpegMarker& s) { return Tags(Bytes(s.payload.begin() + 6, s.payload.end()), 8); };
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "kept");
    std::vector<JpegMarker> segments{{0xE1, located}, {0xE1, unreadable}, {0xE1, located}};
    OutputFacts facts{};
    facts.width = 1;
    facts.height = 1;
    facts.keeps = drop ? KeptSegments::AllButLocation : KeptSegments::All;
    FileNotes notes;
    EditForOutput(segments, facts, "a.jpg", notes);
    ASSERT_EQ(segments.size(), drop ? 2u : 3u);
    const JpegMarker& last = segments.back();
    const std::vector<std::uint32_t> expected = drop ? std::vector<std::uint32_t>{0x010F, 0x0112, 0x8769}
                                                     : std::vector<std::uint32_t>{0x010F, 0x0112, kGps, 0x8769};
    EXPECT_EQ(LocatedTags(segments.front()), expected);
    EXPECT_EQ(LocatedTags(last), expected);
    const std::vector<std::string> said = std::move(notes).Lines();
    const std::vector<std::string> line{
        FileNote("a.jpg", "the EXIF block cannot be read, so its location cannot be left out; removed")};
    EXPECT_EQ(said, drop ? line : std::vector<std::string>{});
  }
}

// `text` with each of `parts` turned into as many spaces.
std::string Blanked(std::string text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    if (at != std::string::npos) text.replace(at, part.size(), part.size(), ' ');
  }
  return text;
}

TEST(DropLocation, XmpLocationPropertiesBecomeSpacesInEitherForm) {
  struct Case {
    std::string description;
    std::vector<std::string> blanked;  // none: nothing to drop
  };
  const Case cases[] = {
      {"<rdf:Description rdf:about='' exif:GPSLatitude='48,51.4N' exif:GPSLongitude = \"2,21.1E\" "
       "photoshop:City='Paris' photoshop:State='IDF'\nphotoshop:Country='France' Iptc4xmpCore:Location='Louvre' "
       "tiff:Make='Canon'/>",
       {"exif:GPSLatitude='48,51.4N'", "exif:GPSLongitude = \"2,21.1E\"", "photoshop:City='Paris'",
        "photoshop:State='IDF'", "photoshop:Country='France'", "Iptc4xmpCore:Location='Louvre'"}},
      // Elements, with all they hold, a self-closing one, and a '>' in a
      // quoted attribute of the start tag.
      {"<rdf:Description><exif:GPSAltitude>35/1</exif:GPSAltitude><dc:format>image/jpeg</dc:format>"
       "<exif:GPSVersionID/><photoshop:City a='>'>Lyon</photoshop:City >"
       "<Iptc4xmpCore:Location><rdf:Alt><rdf:li xml:lang='x-default'>Here</rdf:li></rdf:Alt>"
       "</Iptc4xmpCore:Location></rdf:Description>",
       {"<exif:GPSAltitude>35/1</exif:GPSAltitude>", "<exif:GPSVersionID/>",
        "<photoshop:City a='>'>Lyon</photoshop:City >",
        "<Iptc4xmpCore:Location><rdf:Alt><rdf:li xml:lang='x-default'>Here</rdf:li></rdf:Alt>"
        "</Iptc4xmpCore:Location>"}},
      // Longer names, other prefixes, closing tags alone and values that
      // only mention a name stay.
      {"<rdf:Description photoshop:CityX='a' Iptc4xmpCore:LocationCreated='b' exifEX:GPSLatitude='c' "
       "dc:title='exif:GPSLatitude=1'/></exif:GPSLatitude>",
       {}},
      // An element never closed is left, as is an attribute never ended.
      {"<rdf:Description><photoshop:Country>France</rdf:Description>", {}},
      {"<rdf:Description photoshop:Country='France/>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    XmpPacket packet(Packet(c.description, 10));
    EXPECT_EQ(packet.DropLocation(), !c.blanked.empty());
    EXPECT_EQ(packet.Text(), Packet(Blanked(c.description, c.blanked), 10));
  }
}

// Through EditForOutput the packet keeps its size and its other edits.
TEST(DropLocation, TheXmpSegmentKeepsItsSizeAndItsOtherEdits) {
  const std::string description =
      "<rdf:Description tiff:Orientation='6' exif:GPSLatitude='48,51.4N'><exif:PixelXDimension>48"
      "</exif:PixelXDimension></rdf:Description>";
  std::vector<JpegMarker> segments{{0xE1, XmpPayload(Packet(description, 10))}};
  OutputFacts facts{};
  facts.upright = Transform();  // the pixels were turned upright
  facts.width = 320;
  facts.height = 48;
  facts.keeps = KeptSegments::AllButLocation;
  FileNotes notes;
  EditForOutput(segments, facts, "a.jpg", notes);
  // One more digit, taken from the padding.
  EXPECT_EQ(segments[0].payload, XmpPayload(Packet(Blanked("<rdf:Description tiff:Orientation='1' "
                                                           "exif:GPSLatitude='48,51.4N'><exif:PixelXDimension>320"
                                                           "</exif:PixelXDimension></rdf:Description>",
                                                           {"exif:GPSLatitude='48,51.4N'"}),
                                                   9)));
}

}  // namespace
}  // namespace plorix
