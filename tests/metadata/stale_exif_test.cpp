// What a turned output's EXIF block must not keep from its source: a pixel
// dimension stored as two SHORTs, and the pixels of an uncompressed
// thumbnail once it is unlinked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/exif.h"
#include "metadata/keep_metadata.h"
#include "metadata_fixtures.h"

namespace plorix {
namespace {

using metadatatest::Facts;
using metadatatest::IfdEntry;
using metadatatest::Put32;
using metadatatest::PutIfd;
using metadatatest::StripBlock;
using metadatatest::TwoShorts;
using Bytes = std::vector<std::uint8_t>;

Bytes Header() { return {'I', 'I', 42, 0, 8, 0, 0, 0}; }

// Where an entry's value field stands: IFD0 at 8.
constexpr std::size_t ValueField(std::size_t ifdAt, std::size_t index) { return ifdAt + 2 + 12 * index + 8; }

TEST(StaleExif, ADimensionOfTwoShortsGetsItsFirstValueRewritten) {
  // IFD0: ImageWidth as two SHORTs (100, 0), ImageLength as one, the Exif
  // IFD; the Exif IFD: PixelXDimension as two SHORTs, PixelYDimension as
  // two LONGs (which stand elsewhere: not in place).
  Bytes tiff = Header();
  const std::uint32_t exifAt = 8 + 2 + 3 * 12 + 4;
  PutIfd(tiff, 8, {{0x0100, 3, 2, TwoShorts(100, 7)}, {0x0101, 3, 1, 78}, {0x8769, 4, 1, exifAt}}, 0);
  PutIfd(tiff, exifAt, {{0xA002, 3, 2, TwoShorts(100, 0)}}, 0);
  {
    ExifBlock block(tiff);
    ASSERT_TRUE(block.Readable());
    EXPECT_EQ(block.SetPixelSize(78, 100), ExifBlock::Edit::Done);
    Bytes expected = tiff;
    expected[ValueField(8, 0)] = 78;  // the second SHORT (7) stays
    expected[ValueField(8, 1)] = 100;
    expected[ValueField(exifAt, 0)] = 78;
    EXPECT_EQ(block.Bytes(), expected);
    // Past a SHORT: left as it was.
    EXPECT_EQ(block.SetPixelSize(70000, 100), ExifBlock::Edit::NotInPlace);
    EXPECT_EQ(block.Bytes()[ValueField(8, 0)], 78);
  }
  // Two LONGs do not stand in the entry: left, and said.
  PutIfd(tiff, exifAt, {{0xA002, 3, 2, TwoShorts(100, 0)}, {0xA003, 4, 2, 0}}, 0);
  ExifBlock block(tiff);
  EXPECT_EQ(block.SetPixelSize(78, 100), ExifBlock::Edit::NotInPlace);
  EXPECT_EQ(block.Bytes()[ValueField(exifAt, 0)], 78);
}

// An IFD1 with its picture in strips (uncompressed): `strips` pairs of
// offset and length into `data`, which follows IFD1.
StripBlock WithStrips(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& strips, std::size_t dataSize,
                      bool shortOffsets) {
  StripBlock s{Header(), 0, 3};
  const std::uint32_t ifd1 = 8 + 2 + 12 + 4;
  PutIfd(s.tiff, 8, {{0x0112, 3, 1, 6}}, ifd1);
  const std::uint32_t arraysAt = ifd1 + 2 + 3 * 12 + 4;
  s.dataAt = arraysAt + 8 * strips.size();
  const auto offset = [&](std::size_t i) { return static_cast<std::uint32_t>(s.dataAt + strips[i].first); };
  std::vector<IfdEntry> entries{{0x0103, 3, 1, 1}};
  const auto count = static_cast<std::uint32_t>(strips.size());
  if (strips.size() == 1) {
    entries.push_back({0x0111, shortOffsets ? 3u : 4u, 1, offset(0)});
    entries.push_back({0x0117, 4, 1, strips[0].second});
  } else if (shortOffsets && strips.size() == 2) {
    entries.push_back({0x0111, 3, 2, TwoShorts(offset(0), offset(1))});
    entries.push_back({0x0117, 3, 2, TwoShorts(strips[0].second, strips[1].second)});
  } else {
    entries.push_back({0x0111, 4, count, arraysAt});
    entries.push_back({0x0117, 4, count, arraysAt + 4 * count});
  }
  PutIfd(s.tiff, ifd1, entries, 0);
  s.tiff.resize(s.dataAt + dataSize, 0xAB);
  for (std::size_t i = 0; i < strips.size() && strips.size() > 2; ++i) {
    Put32(s.tiff, arraysAt + 4 * i, offset(i));
    Put32(s.tiff, arraysAt + 4 * (count + i), strips[i].second);
  }
  return s;
}

TEST(StaleExif, AnUnlinkedUncompressedThumbnailLeavesNoPixels) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> strips;
    bool shortOffsets;
    std::size_t dataSize;
  };
  const Case cases[] = {
      {"one strip, LONG offset", {{0, 300}}, false, 300},
      {"one strip, SHORT offset, data after it", {{0, 200}}, true, 260},
      {"two strips in the entry", {{0, 100}, {150, 50}}, true, 260},
      {"three strips in arrays", {{0, 90}, {90, 90}, {180, 90}}, false, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StripBlock source = WithStrips(c.strips, c.dataSize, c.shortOffsets);
    ExifBlock block(source.tiff);
    ASSERT_TRUE(block.HasIfd1());
    EXPECT_TRUE(block.StripThumbnail());
    EXPECT_TRUE(block.Thumbnail().empty()) << "no JPEG thumbnail";
    block.RemoveThumbnail();
    EXPECT_FALSE(block.HasIfd1());
    ASSERT_EQ(block.Bytes().size(), source.tiff.size()) << "nothing moved";
    Bytes expected = source.tiff;
    expected[8 + 2 + 12] = 0;  // IFD0's link to IFD1
    for (const auto& [offset, length] : c.strips)
      std::fill(expected.begin() + static_cast<std::ptrdiff_t>(source.dataAt + offset),
                expected.begin() + static_cast<std::ptrdiff_t>(source.dataAt + offset + length), 0);
    EXPECT_EQ(block.Bytes(), expected) << "the strips zeroed, every other byte as it was";
  }
}

TEST(StaleExif, StripsOutsideTheBlockOrOverTheTablesAreLeft) {
  // A strip past the block's end, one whose length runs past it, and one
  // laid over IFD0: nothing but the link changes.
  for (const std::pair<std::uint32_t, std::uint32_t>& strip :
       {std::pair<std::uint32_t, std::uint32_t>{400, 10}, {0, 0xFFFFFFF0u}, {0, 5000}}) {
    StripBlock source = WithStrips({strip}, 100, false);
    if (strip.second == 5000) {
      // Offset 8: IFD0 itself.
      Put32(source.tiff, ValueField(26, 1), 8);
      Put32(source.tiff, ValueField(26, 2), 10);
    }
    ExifBlock block(source.tiff);
    block.RemoveThumbnail();
    Bytes expected = source.tiff;
    expected[8 + 2 + 12] = 0;
    EXPECT_EQ(block.Bytes(), expected);
  }
}

TEST(StaleExif, ATurnRemovesAnUncompressedThumbnailAndSaysSo) {
  const StripBlock source = WithStrips({{0, 120}}, 120, false);
  Bytes payload{'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), source.tiff.begin(), source.tiff.end());
  std::vector<JpegMarker> segments{{0xE1, payload}};
  FileNotes said;
  EditForOutput(segments, Facts({PictureTurn::QuarterCounterClockwise()}, false, 20, 30, 70), "a.jpg", said);
  const std::vector<std::string> notes = std::move(said).Lines();
  EXPECT_EQ(notes, std::vector<std::string>{"plorix: a.jpg: the EXIF thumbnail is uncompressed; removed"});
  const ExifBlock edited(Bytes(segments[0].payload.begin() + 6, segments[0].payload.end()));
  EXPECT_FALSE(edited.HasIfd1());
  EXPECT_EQ(Bytes(segments[0].payload.end() - 120, segments[0].payload.end()), Bytes(120, 0));
}

}  // namespace
}  // namespace plorix
