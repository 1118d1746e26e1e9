// The planned peak of a file, from its first bytes: what a multi-scan
// source's coefficients, a stream that ends early and kept segments add.
#include "driver/peak_estimate.h"

#include <unistd.h>

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

std::size_t Planned(const std::string& path, const char* operation, bool carried = false) {
  const OperationInfo* op = FindOperation(operation);
  EXPECT_NE(op, nullptr);
  return op ? PlannedPeakBytes(path, *op, {.keepMetadata = carried}) : 0;
}

// `jpeg` with an EXIF block after its start of image whose Orientation is `o`.
test::Bytes Tilted(const test::Bytes& jpeg, int o) {
  const test::Bytes exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                            'M',  'M',  0,    42,   0,   0,   0,   8,   0, 1,
                            0x01, 0x12, 0,    3,    0,   0,   0,   1,   0, static_cast<std::uint8_t>(o),
                            0,    0,    0,    0,    0,   0};
  test::Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A progressive source keeps every coefficient in its decoder and in the
// encoder that writes it progressive again: 100 x 75 MCUs of six blocks of
// 128 bytes each, twice, on top of what a baseline source of the same size
// plans (besides the files' own sizes, held and written).
TEST(PlannedPeakBytes, MultiScanSourcePlansBothCoefficientBuffers) {
  test::TempDir dir;
  const test::Image photo = test::PhotoLike(1600, 1200, 3);
  test::JpegOptions progressive;
  progressive.progressive = true;
  const test::Bytes baseline = test::EncodeJpeg(photo), multi = test::EncodeJpeg(photo, progressive);
  test::WriteFileBytes(dir / "b.jpg", baseline);
  test::WriteFileBytes(dir / "p.jpg", multi);
  for (const char* op : {"FLIP_HORZ", "ROT_180"}) {
    SCOPED_TRACE(op);
    const std::size_t extra =
        (Planned(dir / "p.jpg", op) - 2 * multi.size()) - (Planned(dir / "b.jpg", op) - 2 * baseline.size());
    EXPECT_EQ(extra, std::size_t{2} * 100 * 75 * 6 * 128);
  }
  // A BMP output has no encoder: the decoder's buffer alone.
  EXPECT_EQ(Planned(dir / "p.jpg", "TO_BMP") - multi.size() - (Planned(dir / "b.jpg", "TO_BMP") - baseline.size()),
            std::size_t{100} * 75 * 6 * 128);
}

// A fit plans the reduced picture and never the full frame: a 1600 x 1200
// photo fitted to 100 x 75 plans less than a megabyte of pictures beside
// its file (held and written) and the working bytes, where a half turn plans
// its 5.76 MB frame; a progressive source adds the decoder's coefficients
// and the encoder's at the output's size (7 x 5 MCUs of six blocks).
TEST(PlannedPeakBytes, AFitPlansTheReducedPictureOnly) {
  test::TempDir dir;
  const test::Image photo = test::PhotoLike(1600, 1200, 3);
  test::JpegOptions progressive;
  progressive.progressive = true;
  const test::Bytes baseline = test::EncodeJpeg(photo), multi = test::EncodeJpeg(photo, progressive);
  test::WriteFileBytes(dir / "b.jpg", baseline);
  test::WriteFileBytes(dir / "p.jpg", multi);
  const std::optional<Operation> fit = ParseOperation("FIT_100");
  ASSERT_TRUE(fit);
  const std::size_t working = std::size_t{4} << 20;
  const std::size_t pictures = PlannedPeakBytes(dir / "b.jpg", *fit, {}) - 2 * baseline.size() - working;
  EXPECT_LT(pictures, std::size_t{1} << 20);
  EXPECT_EQ(Planned(dir / "b.jpg", "ROT_180") - 2 * baseline.size() - working, std::size_t{1600} * 1200 * 3);
  const std::size_t extra = (PlannedPeakBytes(dir / "p.jpg", *fit, {}) - 2 * multi.size()) -
                            (PlannedPeakBytes(dir / "b.jpg", *fit, {}) - 2 * baseline.size());
  EXPECT_EQ(extra, std::size_t{100} * 75 * 6 * 128 + std::size_t{7} * 5 * 6 * 128);
}

// A stream that ends within the bytes looked at is all that is held of its
// file, whatever follows; kept segments add their bookkeeping, a record of
// 32 bytes and a heap block of 32 for each three-byte comment.
TEST(PlannedPeakBytes, StreamEndAndKeptSegments) {
  test::TempDir dir;
  const test::Bytes small = test::EncodeJpeg(test::PhotoLike(160, 120, 4));
  test::WriteFileBytes(dir / "s.jpg", small);
  test::WriteFileBytes(dir / "sparse.jpg", small);
  ASSERT_EQ(::truncate((dir / "sparse.jpg").c_str(), std::int64_t{1} << 30), 0);
  EXPECT_EQ(Planned(dir / "sparse.jpg", "FLIP_HORZ"), Planned(dir / "s.jpg", "FLIP_HORZ"));

  test::Bytes comments(small.begin(), small.begin() + 2);
  for (int i = 0; i < 1000; ++i) comments.insert(comments.end(), {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'});
  comments.insert(comments.end(), small.begin() + 2, small.end());
  test::WriteFileBytes(dir / "c.jpg", comments);
  EXPECT_EQ(Planned(dir / "c.jpg", "FLIP_HORZ", true) - Planned(dir / "c.jpg", "FLIP_HORZ"), std::size_t{1000} * 64);
}

// With YesSmoothDownscale the picture is decoded reduced. The plan holds at
// least the pictures the library makes: the decode at 1/2 or 1/8 of the
// side (rounded up), and for div_16 the 1/8 decode and the picture halved
// from it. It holds less than the whole picture the key spares, and less for
// a larger divisor. A size the reduction refuses plans as without the key.
// A picture turned upright (t.jpg, stored upside down) lays out what it
// decodes; one upright as stored streams it, as without the orientation key.
TEST(PlannedPeakBytes, SmoothReductionPlansTheReducedPicture) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "c.jpg", test::EncodeJpeg(test::PhotoLike(1600, 1200, 3)));
  test::WriteFileBytes(dir / "t.jpg", Tilted(test::EncodeJpeg(test::PhotoLike(1600, 1200, 3)), 3));
  test::WriteFileBytes(dir / "g.jpg", test::EncodeJpeg(test::GrayLike(1600, 1200, 3)));
  test::WriteFileBytes(dir / "small.jpg", Tilted(test::EncodeJpeg(test::PhotoLike(16, 40, 3)), 3));
  const auto planned = [&](const char* file, const char* operation, bool upright, bool smooth) {
    const OperationInfo* op = FindOperation(operation);
    EXPECT_NE(op, nullptr) << operation;
    return op ? PlannedPeakBytes(dir / file, *op, {.autoOrient = upright, .smoothDownscale = smooth}) : 0;
  };
  struct Case {
    const char* file;
    const char* operation;
    bool upright;
    std::size_t made;  // the bytes of the pictures the library makes, all laid out at once
  };
  const std::size_t eighth = std::size_t{200} * 150 * 3;
  const Case cases[] = {
      {"c.jpg", "DIV_8", false, 0},  // streamed a band at a time
      {"c.jpg", "DIV_8", true, 0},   // upright as stored: nothing to turn, streamed
      {"t.jpg", "DIV_8", true, eighth},
      {"t.jpg", "DIV_16", true, eighth + std::size_t{100} * 75 * 3},
      {"t.jpg", "DIV_2", true, std::size_t{800} * 600 * 3},
      {"g.jpg", "DIV_8", false, std::size_t{200} * 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.operation + (c.upright ? " upright" : ""));
    const std::size_t smooth = planned(c.file, c.operation, c.upright, true);
    EXPECT_GE(smooth, c.made);
    EXPECT_LT(smooth, planned(c.file, c.operation, c.upright, false));
  }
  EXPECT_LT(planned("t.jpg", "DIV_8", true, true), planned("t.jpg", "DIV_2", true, true));
  EXPECT_GT(planned("t.jpg", "DIV_16", true, true), planned("t.jpg", "DIV_8", true, true))
      << "the library decodes at 1/8 at the least";
  EXPECT_EQ(planned("small.jpg", "DIV_16", true, true), planned("small.jpg", "DIV_16", true, false));
}

// With YesLossless a baseline source's blocks are held whole: once where
// the library moves them in place (a mirror of the columns), twice where it
// moves them into a second buffer, as the turn upright of a photo stored
// upside down does before the mirror; the output besides. A reduction is
// not moved, so the key leaves its plan.
TEST(PlannedPeakBytes, LosslessTurnsPlanTheirCoefficientBuffers) {
  test::TempDir dir;
  const test::Bytes baseline = Tilted(test::EncodeJpeg(test::PhotoLike(1600, 1200, 3)), 3);
  test::WriteFileBytes(dir / "b.jpg", baseline);
  const auto lossless = [&](const char* operation, bool upright) {
    return PlannedPeakBytes(dir / "b.jpg", *FindOperation(operation), {.autoOrient = upright, .lossless = true});
  };
  const std::size_t blocks = std::size_t{128} * 100 * 75 * 6;
  EXPECT_GE(lossless("FLIP_HORZ", false), blocks + 2 * baseline.size());
  EXPECT_LT(lossless("FLIP_HORZ", false), lossless("ROT_180", false));
  for (const char* op : {"FLIP_VERT", "ROT_90", "ROT_180", "ROT_270"}) {
    SCOPED_TRACE(op);
    EXPECT_GE(lossless(op, false), 2 * blocks + 2 * baseline.size());
    EXPECT_GE(lossless(op, false), Planned(dir / "b.jpg", op));
  }
  EXPECT_GE(lossless("FLIP_HORZ", true), 2 * blocks);
  EXPECT_GT(lossless("FLIP_HORZ", true), lossless("FLIP_HORZ", false));
  EXPECT_EQ(lossless("DIV_2", false), Planned(dir / "b.jpg", "DIV_2"));
  EXPECT_EQ(lossless("TO_BMP", false), Planned(dir / "b.jpg", "TO_BMP"));
}

}  // namespace
}  // namespace plorix
