// The EXIF reader and in-place editor on blocks made by hand: what it edits,
// what it leaves, and what it says when it cannot edit in place.
#include "metadata/exif.h"

#include <gtest/gtest.h>

#include "metadata/keep_metadata.h"
#include "metadata_fixtures.h"

namespace plorix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using metadatatest::Facts;
using metadatatest::IfdEntry;
using metadatatest::UprightOf;

// A little-endian block: IFD0 at 8 with `entries`, IFD1 (thumbnail offset
// and length) when `thumbnail` is given, the thumbnail, then `tail`.
Bytes Block(const std::vector<IfdEntry>& entries, const Bytes& thumbnail = {}, const Bytes& tail = {}) {
  Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0};
  // Byte by byte: GCC 12 at -O3 (and for mingw) sees a false
  // -Warray-bounds in a vector's insert of a short list here.
  const auto u16 = [&](unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto ifd = [&](const std::vector<IfdEntry>& list, std::uint32_t next) {
    u16(static_cast<unsigned>(list.size()));
    for (const IfdEntry& e : list) {
      u16(e.tag);
      u16(e.type);
      u32(e.count);
      u32(e.value);
    }
    u32(next);
  };
  const std::uint32_t ifd1 = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
  ifd(entries, thumbnail.empty() ? 0 : ifd1);
  if (!thumbnail.empty()) {
    ifd({{0x0201, 4, 1, ifd1 + 2 + 24 + 4}, {0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size())}}, 0);
    b.insert(b.end(), thumbnail.begin(), thumbnail.end());
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes Segment(const Bytes& tiff) {
  Bytes payload{'E', 'x', 'i', 'f', 0, 0};
  for (const std::uint8_t byte : tiff) payload.push_back(byte);  // as above: no insert
  return payload;
}

TEST(ExifBlockTest, EditsValuesWhereTheyStandAtTheirOwnSize) {
  const Bytes source = Block({{0x0100, 3, 1, 640}, {0x0101, 4, 1, 480}, {0x0112, 3, 1, 6}});
  ExifBlock block(source);
  ASSERT_TRUE(block.Readable());
  EXPECT_EQ(block.Orientation(), 6);
  EXPECT_EQ(block.SetOrientation(8), ExifBlock::Edit::Done);
  EXPECT_EQ(block.SetPixelSize(480, 70000), ExifBlock::Edit::Done);
  EXPECT_EQ(block.Orientation(), 8);
  Bytes expected = source;
  expected[8 + 2 + 8] = 480 & 0xFF, expected[8 + 2 + 9] = 480 >> 8;                                 // ImageWidth, SHORT
  expected[8 + 2 + 12 + 8] = 0x70, expected[8 + 2 + 12 + 9] = 0x11, expected[8 + 2 + 12 + 10] = 1;  // ImageLength, LONG
  expected[8 + 2 + 24 + 8] = 8;
  EXPECT_EQ(block.Bytes(), expected);
  // A width past a SHORT stays as it was.
  EXPECT_EQ(block.SetPixelSize(70000, 480), ExifBlock::Edit::NotInPlace);
  EXPECT_EQ(block.Bytes()[8 + 2 + 8], 480 & 0xFF);
}

TEST(ExifBlockTest, ValuesOfAnotherFormAreLeftAndSaidOnStandardError) {
  // An Orientation of two SHORTs and a pixel width as a RATIONAL (an offset).
  const Bytes tiff = Block({{0x0112, 3, 2, 0x00030006}, {0x8769, 4, 1, 8 + 2 + 24 + 4}}, {},
                           {1, 0, 0x02, 0xA0, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<JpegMarker> segments{{0xE1, Segment(tiff)}};
  FileNotes notes;
  EXPECT_EQ(UprightOf(segments, "a.jpg", notes), Transform());
  EditForOutput(segments, Facts({PictureTurn::Half()}, false, 10, 20, 70), "a.jpg", notes);
  const std::vector<std::string> said = std::move(notes).Lines();
  EXPECT_EQ(segments[0].payload, Segment(tiff)) << "nothing moved, nothing rewritten";
  EXPECT_EQ(said, std::vector<std::string>{
                      "plorix: a.jpg: an EXIF pixel dimension cannot be rewritten where it stands; left as it was"});
}

TEST(ExifBlockTest, ThumbnailsAreReplacedInTheirPlaceOrRemovedCleanly) {
  const Bytes old(40, 0xAB);
  // In the middle of the block: a smaller one is padded, a larger one refused.
  {
    ExifBlock block(Block({}, old, Bytes(16, 0xCD)));
    ASSERT_EQ(block.Thumbnail().size(), 40u);
    EXPECT_FALSE(block.ReplaceThumbnail(Bytes(41, 1), 65527));
    ASSERT_TRUE(block.ReplaceThumbnail(Bytes(30, 1), 65527));
    EXPECT_EQ(Bytes(block.Thumbnail().begin(), block.Thumbnail().end()), Bytes(30, 1));
    EXPECT_EQ(block.Bytes().size(), Block({}, old, Bytes(16, 0xCD)).size());
    EXPECT_EQ(block.Bytes()[block.Bytes().size() - 17], 0) << "the rest of the old place is zeroed";
    EXPECT_EQ(block.Bytes().back(), 0xCD);
    block.RemoveThumbnail();
    EXPECT_FALSE(block.HasIfd1());
    const ExifBlock reread(block.Bytes());
    EXPECT_TRUE(reread.Readable());
    EXPECT_FALSE(reread.HasIfd1());
  }
  // At the end of the block: it may grow, up to the largest block.
  {
    const Bytes tiff = Block({}, old);
    ExifBlock block(tiff);
    EXPECT_FALSE(block.ReplaceThumbnail(Bytes(100, 2), tiff.size() + 59));
    ASSERT_TRUE(block.ReplaceThumbnail(Bytes(100, 2), tiff.size() + 60));
    EXPECT_EQ(block.Bytes().size(), tiff.size() + 60);
    EXPECT_EQ(ExifBlock(block.Bytes()).Thumbnail().size(), 100u);
    block.RemoveThumbnail();
    EXPECT_EQ(block.Bytes().size(), tiff.size() - old.size()) << "a thumbnail that ends the block is cut off";
  }
}

// IFD0 of Orientation entries only, each a SHORT.
Bytes Orientations(const std::vector<std::uint32_t>& values) {
  std::vector<IfdEntry> entries;
  for (const std::uint32_t v : values) entries.push_back({0x0112, 3, 1, v});
  return Block(entries);
}

TEST(ExifBlockTest, EveryOrientationOfTheOutputSaysOneWhenItsPixelsAreUpright) {
  struct Case {
    std::vector<std::uint32_t> source;
    PictureTurn turnedBy;                          // what the first entry asks for: the picture's turn upright
    std::vector<std::uint32_t> upright, mirrored;  // the output's entries
  };
  const Case cases[] = {
      // No value a reader takes: the picture is taken as stored, and upright
      // says so; without the turn upright the value stays.
      {{0}, PictureTurn(), {1}, {0}},
      {{9}, PictureTurn(), {1}, {9}},
      {{65535}, PictureTurn(), {1}, {65535}},
      // Written twice: the first turns the picture, as ExifTool reads it;
      // upright, a reader of either sees 1. Mirrored, each entry keeps for
      // its readers what it said (6 mirrored is 8, 3 mirrored is 3).
      {{6, 3}, PictureTurn::ToUpright(6), {1, 1}, {8, 3}},
      {{9, 6}, PictureTurn(), {1, 1}, {9, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.source));
    for (const bool upright : {true, false}) {
      std::vector<JpegMarker> segments{{0xE1, Segment(Orientations(c.source))}};
      FileNotes notes;
      const Transform turn = UprightOf(segments, "a.jpg", notes);
      EXPECT_EQ(turn, Transform{c.turnedBy});
      const Transform whole =
          upright ? turn.Then({PictureTurn::MirrorLeftRight()}) : Transform{PictureTurn::MirrorLeftRight()};
      EditForOutput(segments, Facts(whole, upright, 10, 20, 70), "a.jpg", notes);
      EXPECT_EQ(segments[0].payload, Segment(Orientations(upright ? c.upright : c.mirrored))) << upright;
      EXPECT_EQ(std::move(notes).Lines(), std::vector<std::string>{});
    }
  }
  // An Orientation of another form cannot say 1 where it stands: said.
  std::vector<JpegMarker> segments{{0xE1, Segment(Block({{0x0112, 3, 2, 0x00030006}}))}};
  FileNotes notes;
  EditForOutput(segments, Facts(Transform(), true, 10, 20, 70), "a.jpg", notes);
  EXPECT_EQ(segments[0].payload, Segment(Block({{0x0112, 3, 2, 0x00030006}})));
  EXPECT_EQ(std::move(notes).Lines(),
            std::vector<std::string>{
                "plorix: a.jpg: the EXIF Orientation cannot be rewritten where it stands; left as it was"});
}

TEST(ExifBlockTest, BlocksThatCannotBeReadAreCarriedAsTheyAre) {
  for (const Bytes& tiff : {Bytes{}, Bytes{'I', 'I', 42, 0}, Bytes{'M', 'M', 0, 42, 0, 0, 0xFF, 0xFF},
                            Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 1, 2}, Bytes{'X', 'X', 42, 0, 8, 0, 0, 0}}) {
    ExifBlock block(tiff);
    EXPECT_FALSE(block.Readable());
    EXPECT_EQ(block.Orientation(), 0);
    EXPECT_EQ(block.SetOrientation(1), ExifBlock::Edit::NotInPlace);
    EXPECT_EQ(block.Bytes(), tiff);
  }
}

}  // namespace
}  // namespace plorix
