// The XMP packet's numbers rewritten in place: both of RDF's forms, the
// padding that makes up a change of digits, and what is left alone.
#include "metadata/xmp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "metadata/keep_metadata.h"
#include "metadata_fixtures.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using metadatatest::Facts;
using metadatatest::Packet;
using metadatatest::Profile;
using metadatatest::XmpPayload;

// 6 -> 1, everything else -> 8, to tell the rewritten values apart.
constexpr int kTable[9] = {0, 8, 8, 8, 8, 8, 1, 8, 8};

TEST(XmpPacket, OrientationInEitherFormIsRewrittenInPlace) {
  struct Case {
    std::string before, after;
    XmpPacket::Edit edit;
  };
  const Case cases[] = {
      {"<rdf:Description tiff:Orientation=\"6\"/>", "<rdf:Description tiff:Orientation=\"1\"/>", XmpPacket::Edit::Done},
      {"<rdf:Description\n tiff:Orientation = '6'\n/>", "<rdf:Description\n tiff:Orientation = '1'\n/>",
       XmpPacket::Edit::Done},
      {"<rdf:Description><tiff:Orientation>6</tiff:Orientation></rdf:Description>",
       "<rdf:Description><tiff:Orientation>1</tiff:Orientation></rdf:Description>", XmpPacket::Edit::Done},
      {"<rdf:Description><tiff:Orientation> 3 </tiff:Orientation></rdf:Description>",
       "<rdf:Description><tiff:Orientation> 8 </tiff:Orientation></rdf:Description>", XmpPacket::Edit::Done},
      // Two descriptions, both rewritten.
      {"<rdf:Description tiff:Orientation='6'/><rdf:Description><tiff:Orientation>2</tiff:Orientation>"
       "</rdf:Description>",
       "<rdf:Description tiff:Orientation='1'/><rdf:Description><tiff:Orientation>8</tiff:Orientation>"
       "</rdf:Description>",
       XmpPacket::Edit::Done},
      // No value a reader takes, other names, other properties: left.
      {"<rdf:Description tiff:Orientation='9' exif:Orientation='6' tiff:OrientationX='6'/>",
       "<rdf:Description tiff:Orientation='9' exif:Orientation='6' tiff:OrientationX='6'/>", XmpPacket::Edit::Absent},
      {"<rdf:Description tiff:Orientation='six'/>", "<rdf:Description tiff:Orientation='six'/>",
       XmpPacket::Edit::Absent},
      {"<rdf:Description/>", "<rdf:Description/>", XmpPacket::Edit::Absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    XmpPacket packet(Packet(c.before, 20));
    EXPECT_EQ(packet.SetOrientation(kTable), c.edit);
    EXPECT_EQ(packet.Text(), Packet(c.after, 20));
  }
}

TEST(XmpPacket, PixelSizesTakeThePaddingForAChangeOfDigits) {
  const std::string attributes =
      "<rdf:Description exif:PixelXDimension='4000' exif:PixelYDimension=\"3000\" "
      "tiff:ImageWidth='4000'><tiff:ImageLength>3000</tiff:ImageLength></rdf:Description>";
  // The same digits: in place, the padding as it was.
  {
    XmpPacket packet(Packet(attributes, 4));
    EXPECT_EQ(packet.SetPixelSize(3000, 4000), XmpPacket::Edit::Done);
    EXPECT_EQ(packet.Text(), Packet("<rdf:Description exif:PixelXDimension='3000' exif:PixelYDimension=\"4000\" "
                                    "tiff:ImageWidth='3000'><tiff:ImageLength>4000</tiff:ImageLength>"
                                    "</rdf:Description>",
                                    4));
  }
  // Fewer digits give their room to the padding, more take it: the packet
  // keeps its size.
  {
    const std::string before = Packet(attributes, 4);
    XmpPacket packet(before);
    EXPECT_EQ(packet.SetPixelSize(500, 12345), XmpPacket::Edit::Done);
    EXPECT_EQ(packet.Text(), Packet("<rdf:Description exif:PixelXDimension='500' exif:PixelYDimension=\"12345\" "
                                    "tiff:ImageWidth='500'><tiff:ImageLength>12345</tiff:ImageLength>"
                                    "</rdf:Description>",
                                    4));
    EXPECT_EQ(packet.Text().size(), before.size());
  }
  // More digits than the padding holds (two bytes of white space here):
  // those that fit are written, the rest stay, and the edit says so.
  {
    const std::string before = Packet(attributes, 1);
    XmpPacket packet(before);
    EXPECT_EQ(packet.SetPixelSize(40000, 30000), XmpPacket::Edit::NotInPlace);
    EXPECT_EQ(packet.Text().size(), before.size());
    EXPECT_NE(packet.Text().find("exif:PixelXDimension='40000'"), std::string::npos) << packet.Text();
    EXPECT_NE(packet.Text().find("<tiff:ImageLength>3000<"), std::string::npos) << packet.Text();
    EXPECT_NE(packet.Text().find("</x:xmpmeta><?xpacket end='w'?>"), std::string::npos) << packet.Text();
  }
  // No padding trailer: only the same number of digits fits.
  {
    const std::string bare = "<x:xmpmeta>" + attributes + "</x:xmpmeta>";
    XmpPacket packet(bare);
    EXPECT_EQ(packet.SetPixelSize(500, 3000), XmpPacket::Edit::NotInPlace);
    EXPECT_NE(packet.Text().find("exif:PixelXDimension='4000'"), std::string::npos);
    EXPECT_NE(packet.Text().find("exif:PixelYDimension=\"3000\""), std::string::npos);
  }
  // A value that is no number is left, and said.
  {
    XmpPacket packet(Packet("<rdf:Description exif:PixelXDimension='wide'/>", 8));
    EXPECT_EQ(packet.SetPixelSize(10, 20), XmpPacket::Edit::NotInPlace);
    EXPECT_EQ(packet.Text(), Packet("<rdf:Description exif:PixelXDimension='wide'/>", 8));
  }
}

// Through the editor of the output's segments: the XMP takes the rule of
// the EXIF Orientation, upright or not; the extended packet is left.
TEST(XmpPacket, TheOutputsSegmentsGetTheRuleOfTheExifOrientation) {
  const std::string description =
      "<rdf:Description tiff:Orientation='6' exif:PixelXDimension='48' exif:PixelYDimension='32'/>";
  const std::string extendedName("http://ns.adobe.com/xmp/extension/\0", 35);
  std::vector<std::uint8_t> extended(extendedName.begin(), extendedName.end());
  for (const char c : std::string(40, 'F') + "tiff:Orientation='6'") extended.push_back(static_cast<std::uint8_t>(c));
  struct Case {
    PictureTurn operation;
    bool upright;
    std::string orientation;
  };
  // Stored 6 (a viewer turns it clockwise): a turn keeps it, a mirror
  // makes the turn counter-clockwise, upright pixels say 1 and a downscale
  // keeps it.
  const Case cases[] = {{PictureTurn::QuarterCounterClockwise(), false, "6"},
                        {PictureTurn::MirrorLeftRight(), false, "8"},
                        {PictureTurn::QuarterCounterClockwise(), true, "1"},
                        {PictureTurn(), false, "6"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    // An EXIF block of IFD0 with the Orientation 6 alone.
    const std::vector<std::uint8_t> exif{'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                         0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
    std::vector<JpegMarker> segments{{0xE1, exif}, {0xE1, XmpPayload(Packet(description, 10))}, {0xE1, extended}};
    // The pixels were turned upright (by the 6) before the operation.
    const PictureTurn whole = c.upright ? PictureTurn::ToUpright(6).Then(c.operation) : c.operation;
    FileNotes said;
    EditForOutput(segments, Facts({whole}, c.upright, 32, 480, 70), "a.jpg", said);
    const std::vector<std::string> notes = std::move(said).Lines();
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(segments[1].payload, XmpPayload(Packet("<rdf:Description tiff:Orientation='" + c.orientation +
                                                         "' exif:PixelXDimension='32' exif:PixelYDimension='480'/>",
                                                     9)));
    EXPECT_EQ(segments[2].payload, extended);
    EXPECT_EQ(segments[0].payload[6 + 8 + 2 + 8], std::stoi(c.orientation)) << "the EXIF one alike";
  }
  // Without the room: said on standard error under the file's name.
  std::vector<JpegMarker> segments{{0xE1, XmpPayload("<x:xmpmeta>" + description + "</x:xmpmeta>")}};
  FileNotes said;
  EditForOutput(segments, Facts(Transform(), false, 480, 320, 70), "b.jpg", said);
  const std::vector<std::string> notes = std::move(said).Lines();
  EXPECT_EQ(notes, std::vector<std::string>{
                       "plorix: b.jpg: an XMP pixel dimension does not fit where it stands; left as it was"});
}

// An XMP orientation that does not match the EXIF one, or stands alone: on
// upright pixels it says 1 as every other; otherwise each keeps for its
// readers what it said.
TEST(XmpPacket, UprightPixelsSayOneWhateverTheXmpSaid) {
  // IFD0 with the Orientation 6 alone.
  const std::vector<std::uint8_t> exif6{'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                        0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
  const auto xmp = [](const std::string& value) {
    return XmpPayload(Packet("<rdf:Description tiff:Orientation='" + value + "'/>", 10));
  };
  struct Case {
    bool withExif;
    std::string source, upright, mirrored;
  };
  const Case cases[] = {
      {true, "8", "1", "6"},   // EXIF 6: the picture is turned by it
      {false, "6", "1", "8"},  // no EXIF: the picture is taken as stored
      {true, "9", "1", "9"},   // no value a reader takes
      {false, "65535", "1", "65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    for (const bool upright : {true, false}) {
      std::vector<JpegMarker> segments{{0xE1, xmp(c.source)}};
      if (c.withExif) segments.insert(segments.begin(), {0xE1, exif6});
      const PictureTurn turn = upright && c.withExif ? PictureTurn::ToUpright(6) : PictureTurn();
      FileNotes said;
      EditForOutput(segments, Facts({turn.Then(PictureTurn::MirrorLeftRight())}, upright, 32, 48, 70), "a.jpg", said);
      EXPECT_EQ(std::move(said).Lines(), std::vector<std::string>{});
      const std::string& expected = upright ? c.upright : c.mirrored;
      // A change of digits takes its room from the padding.
      EXPECT_EQ(segments.back().payload, XmpPayload(Packet("<rdf:Description tiff:Orientation='" + expected + "'/>",
                                                           10 + c.source.size() - expected.size())))
          << upright;
    }
  }
}

}  // namespace
}  // namespace plorix
