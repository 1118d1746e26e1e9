// Thumbnails turned with their picture rather than removed: an uncompressed
// RGB one has its pixels turned where they stand, a JPEG one that no longer
// fits at the run's quality is encoded at the highest quality that fits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "metadata/exif.h"
#include "metadata/keep_metadata.h"
#include "metadata_fixtures.h"
#include "pixels/orientation.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using metadatatest::Facts;
using metadatatest::IfdEntry;
using metadatatest::kIfd1;
using metadatatest::Put16;
using metadatatest::Put32;
using metadatatest::PutIfd;
using metadatatest::StripBlock;
using Bytes = std::vector<std::uint8_t>;

// The form of an uncompressed thumbnail, as cameras write it by default.
struct StripForm {
  unsigned photometric = 2;  // RGB
  unsigned planar = 1;       // a pixel's samples together
  unsigned bits = 8;
  unsigned samples = 3;                 // 0: no SamplesPerPixel
  // The lengths have to add up to the size of the pixels, since StripExif cuts them out of `rgb`
  // one after the other.
  std::vector<std::uint32_t> strips{};  // the strips' lengths; empty: one strip
  std::uint32_t gap = 0;                // bytes left between the first two strips
};

// IFD0 (Orientation 6), IFD1 of a width x height RGB thumbnail in strips
// holding `rgb`, then the strips' arrays and a tail the block ends with.
StripBlock StripExif(int width, int height, const Bytes& rgb, const StripForm& form = {}) {
  StripBlock s;
  Bytes& b = s.tiff;
  b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // With one entry IFD0 takes 2 + 12 + 4 bytes from offset 8 and so ends before 26; its link leads
  // to IFD1.
  PutIfd(b, 8, {{0x0112, 3, 1, 6}}, kIfd1);
  std::vector<std::uint32_t> lengths = form.strips;
  if (lengths.empty()) lengths.push_back(static_cast<std::uint32_t>(rgb.size()));
  const auto count = static_cast<std::uint32_t>(lengths.size());
  // Has to equal the number of entries pushed below, because the offsets that follow are worked
  // out before the entries exist. Only SamplesPerPixel is optional.
  s.ifd1Entries = form.samples ? 10 : 9;
  // The IFD is a count of 2 bytes, 12 bytes an entry and a link of 4. The three BitsPerSample
  // SHORTs take 6 bytes, too many for an entry's 4-byte value field, so they stand right behind
  // the IFD with the pixels after them.
  const std::size_t bitsAt = kIfd1 + 2 + 12 * s.ifd1Entries + 4;
  s.dataAt = bitsAt + 6;
  // Used with two strips or more: first all the offsets, then all the lengths, 4 bytes each. A
  // single strip has both values in the entries themselves.
  const std::size_t arraysAt = s.dataAt + rgb.size() + form.gap;
  std::vector<std::uint32_t> offsets;
  auto at = static_cast<std::uint32_t>(s.dataAt);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    offsets.push_back(at);
    // The gap comes after the first strip only. Lengths 24 and 12 with a gap of 5 give the offsets
    // dataAt and dataAt + 29.
    at += lengths[i] + (i == 0 ? form.gap : 0);
  }
  // Whole rows in the first strip: 24 bytes at a width of 4 are 24 / 12 = 2 rows. For strips of 18
  // bytes, a row and a half, the division rounds down to 1.
  const auto rows = static_cast<std::uint32_t>(lengths.front() / (3 * static_cast<std::uint32_t>(width)));
  // TIFF wants the entries of an IFD in ascending order of tag, so an entry added here has to go
  // in its place by number.
  std::vector<IfdEntry> entries{{0x0100, 3, 1, static_cast<std::uint32_t>(width)},
                                {0x0101, 3, 1, static_cast<std::uint32_t>(height)},
                                {0x0102, 3, 3, static_cast<std::uint32_t>(bitsAt)},
                                {0x0103, 3, 1, 1},
                                {0x0106, 3, 1, form.photometric},
                                {0x0111, 4, count, count == 1 ? offsets[0] : static_cast<std::uint32_t>(arraysAt)}};
  if (form.samples) entries.push_back({0x0115, 3, 1, form.samples});
  entries.push_back({0x0116, 3, 1, count == 1 ? static_cast<std::uint32_t>(height) : rows});
  entries.push_back({0x0117, 4, count, count == 1 ? lengths[0] : static_cast<std::uint32_t>(arraysAt + 4 * count)});
  entries.push_back({0x011C, 3, 1, form.planar});
  PutIfd(b, kIfd1, entries, 0);
  for (std::size_t i = 0; i < 3; ++i) Put16(b, bitsAt + 2 * i, form.bits);
  // Brings the block to exactly dataAt bytes, so that the pixels appended next start where the
  // strip offsets say.
  b.resize(s.dataAt);
  b.insert(b.end(), rgb.begin(), rgb.begin() + lengths.front());
  b.resize(b.size() + form.gap, 0x5A);
  b.insert(b.end(), rgb.begin() + lengths.front(), rgb.end());
  for (std::uint32_t i = 0; i < count && count > 1; ++i) {
    Put32(b, arraysAt + 4 * i, offsets[i]);
    Put32(b, arraysAt + 4 * (count + i), lengths[i]);
  }
  // Bytes behind the thumbnail's data, so that an edit running past its end shows up when the
  // blocks are compared.
  b.insert(b.end(), {'t', 'a', 'i', 'l'});
  return s;
}

// A w x h picture whose every pixel differs.
Bytes Labelled(int width, int height) {
  Bytes rgb;
  // The first sample is the pixel's index in reading order, which lets a test name source pixels
  // by number. It is one byte, so the pixels differ only up to 256 of them.
  for (int i = 0; i < width * height; ++i)
    rgb.insert(rgb.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i), 7});
  return rgb;
}

// The picture turned by the model of the recorded transform: a 24-bit
// bitmap turned and laid out.
Bytes TurnedByModel(const Bytes& rgb, int width, int height, const PictureTurn& turn, int& turnedWidth) {
  TBitmap bitmap;
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        bitmap.ScanLine(y)[3 * x + c] = rgb[3 * (static_cast<std::size_t>(y) * width + x) + 2 - c];
  // Scan lines hold blue, green, red while `rgb` holds red first, hence the 2 - c on the way in
  // and again on the way out. LayOut has to come before the size and the scan lines are read back,
  // as the turn is only recorded until then.
  TurnBitmap(bitmap, turn);
  bitmap.LayOut();
  turnedWidth = bitmap.Width();
  Bytes out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      for (int c = 0; c < 3; ++c) out.push_back(bitmap.ScanLine(y)[3 * x + 2 - c]);
  return out;
}

// Low byte first, to match the 'II' header of the blocks built here.
std::uint32_t Short(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

std::vector<JpegMarker> ExifSegments(const Bytes& tiff) {
  Bytes payload{'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return {{0xE1, payload}};
}

// Undoes ExifSegments: drops the six bytes of "Exif" and its two zeros, so offsets count from the
// TIFF header again. Expects the EXIF segment to be the first.
Bytes TiffOf(const std::vector<JpegMarker>& segments) {
  return {segments[0].payload.begin() + 6, segments[0].payload.end()};
}

TEST(ThumbnailTurn, AnRgbStripThumbnailIsTurnedInPlaceForEveryTurn) {
  const int w = 4, h = 3;
  const Bytes rgb = Labelled(w, h);
  // One strip; two strips of whole rows, one after the other.
  for (const StripForm& form : {StripForm{}, StripForm{.strips = {24, 12}}}) {
    for (int o = 1; o <= 8; ++o) {
      const PictureTurn turn = PictureTurn::ToUpright(o);
      SCOPED_TRACE("turn of orientation " + std::to_string(o) + ", strips " + std::to_string(form.strips.size()));
      const StripBlock source = StripExif(w, h, rgb, form);
      ExifBlock block(source.tiff);
      ASSERT_TRUE(block.StripThumbnail());
      // A quarter turn makes the 4 x 3 picture 3 x 4, so a row shrinks from 12 bytes to 9. The
      // strips of 24 and 12 bytes would then no longer hold whole rows, while a single strip of 36
      // holds four. Mirrors and the half turn keep the row length and work with both forms.
      const bool splitAndQuarter = !form.strips.empty() && turn.Transposes();
      ASSERT_EQ(block.TurnStripThumbnail(turn), !splitAndQuarter);
      if (splitAndQuarter) {
        EXPECT_EQ(block.Bytes(), source.tiff) << "refused: rows of a new length would not fit the strips";
        continue;
      }
      int turnedWidth = 0;
      const Bytes expected = TurnedByModel(rgb, w, h, turn, turnedWidth);
      const int turnedHeight = w * h / turnedWidth;
      const Bytes& after = block.Bytes();
      ASSERT_EQ(after.size(), source.tiff.size()) << "nothing changes size";
      const auto pixels = [&](const Bytes& b) {
        return Bytes(b.begin() + static_cast<std::ptrdiff_t>(source.dataAt),
                     b.begin() + static_cast<std::ptrdiff_t>(source.dataAt + rgb.size()));
      };
      EXPECT_EQ(pixels(after), expected);
      // Where the value fields stand: 2 bytes of entry count, then 8 bytes of tag, type and count
      // before each value. ImageWidth and ImageLength are the first two entries; RowsPerStrip is
      // third from the end, whether or not SamplesPerPixel is there.
      const std::size_t width = kIfd1 + 2 + 8, height = width + 12,
                        rows = kIfd1 + 2 + 12 * (source.ifd1Entries - 3) + 8;
      EXPECT_EQ(Short(after, width), static_cast<std::uint32_t>(turnedWidth));
      EXPECT_EQ(Short(after, height), static_cast<std::uint32_t>(turnedHeight));
      if (form.strips.empty()) {
        EXPECT_GE(Short(after, rows), static_cast<std::uint32_t>(turnedHeight)) << "one strip holds every row";
      }
      // Every other byte as it was.
      Bytes rest = after, restBefore = source.tiff;
      // Blanks in both copies what a turn may change, the pixels and the three SHORTs, so the
      // comparison covers all the rest, the Orientation in IFD0 and the tail included.
      for (Bytes* b : {&rest, &restBefore}) {
        std::fill(b->begin() + static_cast<std::ptrdiff_t>(source.dataAt),
                  b->begin() + static_cast<std::ptrdiff_t>(source.dataAt + rgb.size()), 0);
        for (const std::size_t at : {width, height, rows}) (*b)[at] = (*b)[at + 1] = 0;
      }
      EXPECT_EQ(rest, restBefore);
    }
  }
}

TEST(ThumbnailTurn, AQuarterTurnOfAStripThumbnailKeepsItWithoutANote) {
  const Bytes rgb = Labelled(4, 3);
  const StripBlock source = StripExif(4, 3, rgb);
  std::vector<JpegMarker> segments = ExifSegments(source.tiff);
  FileNotes said;
  EditForOutput(segments, Facts({PictureTurn::QuarterClockwise()}, false, 30, 40, 70), "a.jpg", said);
  EXPECT_TRUE(std::move(said).Lines().empty());
  const ExifBlock edited(TiffOf(segments));
  ASSERT_TRUE(edited.HasIfd1());
  // A quarter turn clockwise: the first row of the turned 3 x 4 picture is
  // the source's first column read bottom up.
  const Bytes& b = edited.Bytes();
  const std::size_t at = source.dataAt;
  // Reads only a pixel's first sample, which Labelled set to its index in the source. The left
  // column bottom up is 8, 4, 0, and the next row starts at the foot of the second column, 2 * 4 +
  // 1 = 9.
  const auto pixel = [&](int i) { return b[at + 3 * static_cast<std::size_t>(i)]; };
  EXPECT_EQ((Bytes{pixel(0), pixel(1), pixel(2), pixel(3)}), (Bytes{8, 4, 0, 9}));
}

TEST(ThumbnailTurn, StripThumbnailsOfOtherFormsAreRemovedWithTheirNote) {
  const Bytes rgb = Labelled(4, 3);
  // Each form differs from the one that can be turned in a single respect. The strips of 24 and 12
  // bytes hold whole rows but have 5 bytes between them; those of 18 split a row of 12.
  const struct Case {
    const char* what;
    Bytes tiff;
  } cases[] = {
      {"YCbCr samples", StripExif(4, 3, rgb, {.photometric = 6}).tiff},
      {"planes one after the other", StripExif(4, 3, rgb, {.planar = 2}).tiff},
      {"16 bits a sample", StripExif(4, 3, rgb, {.bits = 16}).tiff},
      {"no samples per pixel", StripExif(4, 3, rgb, {.samples = 0}).tiff},
      {"strips apart", StripExif(4, 3, rgb, {.strips = {24, 12}, .gap = 5}).tiff},
      {"strips of part rows", StripExif(4, 3, rgb, {.strips = {18, 18}}).tiff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<JpegMarker> segments = ExifSegments(c.tiff);
    FileNotes said;
    // A half turn keeps width, height and row length, so the refusal can come only from the
    // thumbnail's form.
    EditForOutput(segments, Facts({PictureTurn::Half()}, false, 4, 3, 70), "a.jpg", said);
    EXPECT_EQ(std::move(said).Lines(),
              std::vector<std::string>{"plorix: a.jpg: the EXIF thumbnail is uncompressed; removed"});
    EXPECT_FALSE(ExifBlock(TiffOf(segments)).HasIfd1());
  }
}

// IFD0 (Orientation 1), IFD1 with a JPEG thumbnail, and a tail after it, so
// the thumbnail has only its own bytes.
Bytes JpegExif(const Bytes& thumbnail) {
  Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0};
  PutIfd(b, 8, {{0x0112, 3, 1, 1}}, kIfd1);
  // The thumbnail follows IFD1 directly and the tail follows the thumbnail, so a turned one that
  // is a single byte longer would not fit.
  const std::size_t at = kIfd1 + 2 + 3 * 12 + 4;
  PutIfd(b, kIfd1,
         {{0x0103, 3, 1, 6},
          {0x0201, 4, 1, static_cast<std::uint32_t>(at)},
          {0x0202, 4, 1, static_cast<std::uint32_t>(thumbnail.size())}},
         0);
  b.resize(at);
  b.insert(b.end(), thumbnail.begin(), thumbnail.end());
  b.insert(b.end(), {'t', 'a', 'i', 'l'});
  return b;
}

// The thumbnail decoded, turned and encoded at `quality` with libjpeg.
Bytes ReferenceThumbnail(const Bytes& thumbnail, const PictureTurn& turn, int quality) {
  const test::Image decoded = test::DecodeJpeg(thumbnail);
  Bytes rgb;
  // The decoded image has blue first and TurnedByModel takes red first; the samples are swapped
  // here and swapped back before encoding.
  for (std::size_t i = 0; i < decoded.pixels.size(); i += 3)
    rgb.insert(rgb.end(), {decoded.pixels[i + 2], decoded.pixels[i + 1], decoded.pixels[i]});
  int turnedWidth = 0;
  const Bytes turned = TurnedByModel(rgb, decoded.width, decoded.height, turn, turnedWidth);
  test::Image image{turnedWidth, decoded.width * decoded.height / turnedWidth, 3, {}};
  for (std::size_t i = 0; i < turned.size(); i += 3)
    image.pixels.insert(image.pixels.end(), {turned[i + 2], turned[i + 1], turned[i]});
  // Nothing but the quality is set. The caller compares byte for byte, so the program's own
  // encoding has to use the same settings as this one.
  return test::EncodeJpeg(image, {.quality = quality});
}

TEST(ThumbnailTurn, AJpegThumbnailTooLargeAtTheRunsQualityGetsTheHighestThatFits) {
  // A camera's 160 x 120 stored at 75 with optimized tables; turned at the
  // run's 90 it needs more room than it has.
  const Bytes thumbnail = test::EncodeJpeg(test::PhotoLike(160, 120, 3), {.quality = 75, .optimize = true});
  const PictureTurn turn = PictureTurn::QuarterCounterClockwise();
  // Checks the premise: if the turned thumbnail fitted at 90, no lower quality would be looked for
  // and there would be no note to read.
  ASSERT_GT(ReferenceThumbnail(thumbnail, turn, 90).size(), thumbnail.size());
  std::vector<JpegMarker> segments = ExifSegments(JpegExif(thumbnail));
  FileNotes said;
  EditForOutput(segments, Facts({turn}, false, 120, 160, 90), "a.jpg", said);
  const std::vector<std::string> notes = std::move(said).Lines();
  ASSERT_EQ(notes.size(), 1u);
  const std::string prefix = "plorix: a.jpg: the EXIF thumbnail turned fits in its place at quality ";
  ASSERT_EQ(notes[0].rfind(prefix, 0), 0u) << notes[0];
  // The quality is taken from the note rather than fixed, so the test does not depend on the exact
  // sizes the encoder yields. std::stoi stops at the first character that is no digit.
  const int quality = std::stoi(notes[0].substr(prefix.size()));
  EXPECT_LT(quality, 90);
  const ExifBlock edited(TiffOf(segments));
  const Bytes kept(edited.Thumbnail().begin(), edited.Thumbnail().end());
  // Equality covers the size as well, so the length entry in IFD1 must give the new, shorter
  // length and not the room the old thumbnail had.
  EXPECT_EQ(kept, ReferenceThumbnail(thumbnail, turn, quality));
  // One step higher no longer fits; quality + 1 is at most 90 here, so it stays within the run's
  // own quality.
  EXPECT_GT(ReferenceThumbnail(thumbnail, turn, quality + 1).size(), thumbnail.size()) << "the highest that fits";
  EXPECT_EQ(edited.Bytes().size(), TiffOf(ExifSegments(JpegExif(thumbnail))).size()) << "nothing moved";
}

TEST(ThumbnailTurn, AJpegThumbnailThatFitsAtNoQualityIsRemovedWithItsNote) {
  // Tiny, at quality 5 with optimized tables: the standard tables alone take
  // more.
  const Bytes thumbnail = test::EncodeJpeg(test::PhotoLike(40, 24, 3), {.quality = 5, .optimize = true});
  const PictureTurn turn = PictureTurn::QuarterCounterClockwise();
  // Makes sure that even quality 5 needs more room than there is, though the source was itself
  // stored at 5: its optimized tables are smaller than the standard ones.
  ASSERT_GT(ReferenceThumbnail(thumbnail, turn, 5).size(), thumbnail.size());
  std::vector<JpegMarker> segments = ExifSegments(JpegExif(thumbnail));
  FileNotes said;
  EditForOutput(segments, Facts({turn}, false, 24, 40, 90), "a.jpg", said);
  EXPECT_EQ(std::move(said).Lines(),
            std::vector<std::string>{"plorix: a.jpg: the EXIF thumbnail turned does not fit in its place; removed"});
  // Removal means that IFD0 no longer links to IFD1, not merely that the thumbnail is empty.
  EXPECT_FALSE(ExifBlock(TiffOf(segments)).HasIfd1());
}

}  // namespace
}  // namespace plorix
