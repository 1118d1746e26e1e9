// Lossless flips and turns held to jpegtran, libjpeg-turbo's own tool, as
// the oracle: the same picture for every turn on the usual samplings, and a
// clear reason where the move cannot be perfect.
#include "codec/jpeg_lossless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec_test_util.h"
#include "codec/jpeg_image.h"
#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using codectest::Bytes;
using codectest::Cjpeg;
using codectest::Coded;
using codectest::Djpeg;
using codectest::Shell;

// jpegtran's words for each turn, as its manual defines them (its quarter
// turns are clockwise).
struct NamedTurn {
  PictureTurn turn;
  const char* jpegtran;
};
const std::vector<NamedTurn>& EveryTurn() {
  static const std::vector<NamedTurn> turns{
      {PictureTurn(), ""},
      {PictureTurn::MirrorLeftRight(), "-flip horizontal"},
      {PictureTurn::MirrorTopBottom(), "-flip vertical"},
      {PictureTurn::Transposition(), "-transpose"},
      {PictureTurn::Transposition().Then(PictureTurn::Half()), "-transverse"},
      {PictureTurn::QuarterClockwise(), "-rotate 90"},
      {PictureTurn::Half(), "-rotate 180"},
      {PictureTurn::QuarterCounterClockwise(), "-rotate 270"},
  };
  return turns;
}

Bytes Jpegtran(const Bytes& jpeg, const std::string& options) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "in.jpg", jpeg);
  if (Shell("jpegtran -perfect " + options + " -outfile '" + (dir / "out.jpg") + "' '" + (dir / "in.jpg") + "'") != 0)
    return {};
  return test::ReadFileBytes(dir / "out.jpg");
}

Bytes Moved(const Bytes& jpeg, const PictureTurn& turn, const LosslessOptions& options = {}) {
  const LosslessJpeg moved = TurnLosslessly(Coded(jpeg), turn, options);
  EXPECT_TRUE(moved.Done()) << moved.Why();
  return moved.ToVector();
}

TEST(TurnLosslessly, EveryTurnGivesJpegtransPictureOnEachSampling) {
  for (const char* sampling : {"1x1", "2x1", "2x2"}) {
    const Bytes source = Cjpeg(test::PhotoLike(64, 48, 2), std::string("-quality 85 -sample ") + sampling);
    ASSERT_FALSE(source.empty());
    for (const NamedTurn& t : EveryTurn()) {
      SCOPED_TRACE(std::string(sampling) + " " + t.jpegtran);
      const Bytes expected = Djpeg(Jpegtran(source, t.jpegtran), "-pnm");
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(Djpeg(Moved(source, t.turn), "-pnm"), expected);
    }
  }
  // One component moves alike.
  const Bytes gray = Cjpeg(test::GrayLike(40, 24, 3), "-grayscale");
  for (const NamedTurn& t : EveryTurn()) {
    SCOPED_TRACE(std::string("gray ") + t.jpegtran);
    EXPECT_EQ(Djpeg(Moved(gray, t.turn), "-pnm"), Djpeg(Jpegtran(gray, t.jpegtran), "-pnm"));
  }
}

// A progressive source is written progressive again, as re-encoding writes it.
TEST(TurnLosslessly, ProgressiveOnRequest) {
  const Bytes source = Cjpeg(test::PhotoLike(32, 32, 5), "-progressive");
  const Bytes sequential = Moved(source, PictureTurn::Half());
  const Bytes progressive = Moved(source, PictureTurn::Half(), {.progressive = true});
  EXPECT_FALSE(test::IsProgressive(sequential));
  EXPECT_TRUE(test::IsProgressive(progressive));
  EXPECT_EQ(Djpeg(progressive, "-pnm"), Djpeg(sequential, "-pnm"));
}

// Noise coded progressive with its own tables grows when its blocks are
// written again with the standard ones: the result outgrows the room given
// to the library, which then moves it into a buffer of its own.
TEST(TurnLosslessly, AResultLargerThanItsSourceComesWhole) {
  test::Image noise{512, 384, 3, {}};
  unsigned state = 1;
  for (int i = 0; i < 512 * 384 * 3; ++i) {
    state = state * 1103515245U + 12345U;
    noise.pixels.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  const Bytes source = Cjpeg(noise, "-quality 95 -progressive -sample 1x1");
  const Bytes moved = Moved(source, PictureTurn::Half());
  EXPECT_GT(moved.size(), source.size() + source.size() / 8 + 4096);
  EXPECT_EQ(Djpeg(moved, "-pnm"), Djpeg(Jpegtran(source, "-rotate 180"), "-pnm"));
}

// Partial blocks must stay on the right and bottom edges: the reason names
// the size and the edge a turn would move; a turn that moves neither (a
// transposition, or a quarter turn whose moved edge is whole) is done.
TEST(TurnLosslessly, ImperfectTurnsAreRefusedWithTheEdgeThatMoves) {
  struct Case {
    int width, height;
    const char* sampling;
    PictureTurn turn;
    const char* why;  // empty: done
  };
  const Case cases[] = {
      {61, 48, "2x2", PictureTurn::MirrorLeftRight(),
       "61 x 48 pixels: the right edge is not a whole number of 16-pixel blocks"},
      {61, 48, "2x2", PictureTurn::MirrorTopBottom(), ""},
      {64, 45, "2x2", PictureTurn::MirrorTopBottom(),
       "64 x 45 pixels: the bottom edge is not a whole number of 16-pixel blocks"},
      {64, 45, "2x1", PictureTurn::MirrorTopBottom(),
       "64 x 45 pixels: the bottom edge is not a whole number of 8-pixel blocks"},
      {64, 40, "2x1", PictureTurn::MirrorTopBottom(), ""},
      {61, 45, "2x2", PictureTurn::Half(),
       "61 x 45 pixels: the right and bottom edges are not whole numbers of 16 x 16-pixel blocks"},
      {61, 45, "2x2", PictureTurn::Transposition(), ""},
      {61, 45, "1x1", PictureTurn::Transposition().Then(PictureTurn::Half()),
       "61 x 45 pixels: the right and bottom edges are not whole numbers of 8 x 8-pixel blocks"},
      {64, 45, "2x2", PictureTurn::QuarterCounterClockwise(), ""},
      {64, 45, "2x2", PictureTurn::QuarterClockwise(),
       "64 x 45 pixels: the bottom edge is not a whole number of 16-pixel blocks"},
      {61, 48, "2x2", PictureTurn::QuarterCounterClockwise(),
       "61 x 48 pixels: the right edge is not a whole number of 16-pixel blocks"},
      {61, 48, "2x2", PictureTurn::QuarterClockwise(), ""},
      // The unit as the frame lays it out, where the library's name for the
      // sampling (4:2:2 here, whose unit is 16 x 8) would tell another.
      {64, 40, "2x2,1x2,1x2", PictureTurn::MirrorTopBottom(),
       "64 x 40 pixels: the bottom edge is not a whole number of 16-pixel blocks"},
      {64, 48, "2x2,1x2,1x2", PictureTurn::MirrorTopBottom(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.sampling + " " + c.why);
    const Bytes source = Cjpeg(test::PhotoLike(c.width, c.height, 7), std::string("-sample ") + c.sampling);
    const LosslessJpeg moved = TurnLosslessly(Coded(source), c.turn);
    EXPECT_EQ(moved.Done(), *c.why == '\0');
    EXPECT_EQ(moved.Why(), c.why);
  }
}

// What the library's transform does not take, or meets a fault in, is left
// to re-encoding, which decodes it and tells its warnings.
TEST(TurnLosslessly, DamagedOrInkStreamsAreNotMoved) {
  const Bytes whole = Cjpeg(test::PhotoLike(64, 64, 9), "");
  const Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
  const LosslessJpeg cut = TurnLosslessly(Coded(truncated), PictureTurn::Half());
  EXPECT_FALSE(cut.Done());
  EXPECT_EQ(cut.Why().rfind("the lossless transform failed (", 0), 0U) << cut.Why();

  test::Image inks{16, 16, 4, Bytes(16 * 16 * 4, 100)};
  const LosslessJpeg cmyk = TurnLosslessly(Coded(test::EncodeJpeg(inks)), PictureTurn::Half());
  EXPECT_FALSE(cmyk.Done());
  EXPECT_EQ(cmyk.Why(), "its colours are not stored as YCbCr or gray");

  EXPECT_FALSE(TurnLosslessly(Coded(Bytes{0xFF, 0xD8, 0xFF, 0xD9}), PictureTurn::Half()).Done());
}

// The library writes up to the room it is told of before it grows its
// buffer, so the room told is the room allocated, never more than one
// allocation of the library's can be; and a picture whose worst moved
// stream the library cannot count is not moved at all.
TEST(TurnLosslessly, TheRoomGivenIsTheRoomAllocatedAndTheWorstCaseIsHeld) {
  constexpr std::uint64_t kIntMost = 0x7FFFFFFF;
  constexpr std::uint64_t k32 = 0xFFFFFFFF;             // a 32-bit unsigned long
  constexpr std::uint64_t k64 = ~std::uint64_t{0} / 2;  // a 64-bit size_t, halved
  // A 24984 x 24984 gray picture of the largest coefficients, coded
  // arithmetically (489 MB) and padded to 1.95 GB, moves to 2,179,824,661 bytes.
  constexpr std::uint64_t kHugeBlocks = 3123ULL * 3123ULL;
  struct Case {
    std::uint64_t source, blocks, libraryMost;
    std::uint64_t start;
    bool holdable;
  };
  const Case cases[] = {
      {1000, 100, k64, 1000 + 125 + 4096, true},
      {1'950'000'000, kHugeBlocks, k64, kIntMost, true},                  // never more than one allocation
      {3'000'000'000, kHugeBlocks, k64, kIntMost, true},                  // nor where the sum passes 32 bits
      {1'950'000'000, kHugeBlocks, k32, kIntMost, false},                 // 32-bit sizes: refused, re-encoded
      {10'000'000, 8'388'479, k32, 10'000'000 + 1'250'000 + 4096, true},  // the most blocks 32 bits hold
      {10'000'000, 8'388'480, k32, 10'000'000 + 1'250'000 + 4096, false},
      {3'000'000'000, 100, 0x7FFFFFFF, 0x7FFFFFFF, true},  // a 32-bit size_t, halved
      {0, 0, k64, 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " bytes, " + std::to_string(c.blocks) + " blocks, most " +
                 std::to_string(c.libraryMost));
    const MoveRoom room = RoomForMove(c.source, c.blocks, c.libraryMost);
    EXPECT_EQ(room.start, c.start);
    EXPECT_EQ(room.holdable, c.holdable);
    EXPECT_LE(room.start, c.libraryMost);
  }
  // The worst case plans more than that picture really moved to (about 224
  // bytes a block, stuffing included): a library counting only that far
  // would not be trusted with it.
  EXPECT_FALSE(RoomForMove(0, kHugeBlocks, 2'179'824'661).holdable);
}

// A file of more scans than any decode reads is not moved: the library's
// transform would read them all first. It is left to the decode, which
// refuses it; at the limit it is moved.
TEST(TurnLosslessly, MoreScansThanTheLimitAreLeftToTheDecode) {
  const Bytes gray = Cjpeg(test::GrayLike(64, 48, 3), "-grayscale -progressive");
  for (const int scans : {500, 501, 2000}) {
    SCOPED_TRACE(scans);
    const Bytes many = test::WithSilentScans(gray, scans);
    ASSERT_EQ(test::ScanCount(many), scans);
    const LosslessJpeg moved = TurnLosslessly(Coded(many), PictureTurn::MirrorLeftRight());
    EXPECT_EQ(moved.Done(), scans <= 500) << moved.Why();
    EXPECT_EQ(moved.Why(), "");
    // Without the move the decode reads the file silently, or refuses it.
    TJPEGImage image;
    const std::string error = test::MessageOf<EJPEG>([&] {
      image.LoadFromBytes(many);
      TBitmap b;
      image.AssignTo(b);
      b.LayOut();
    });
    EXPECT_EQ(error, scans <= 500 ? "(nothing raised)" : "JPEG error #1000");
    EXPECT_TRUE(image.DecodeWarnings().empty());
  }
}

// What a move is planned to hold covers what it really holds, where the
// moved stream is many times its source: an arithmetically coded one.
TEST(TurnLosslessly, ThePlanHoldsTheMovedStreamOfAnArithmeticSource) {
  const Bytes source = test::LargestCoefficientsArithmetic(1024);
  const std::optional<JpegFrameInfo> head = ReadJpegHead(source).frame;
  ASSERT_TRUE(head && head->arithmetic);
  const JpegFrameInfo& frame = *head;
  const LosslessJpeg moved = TurnLosslessly(Coded(source), PictureTurn::MirrorLeftRight());
  ASSERT_TRUE(moved.Done()) << moved.Why();
  EXPECT_GT(moved.Bytes().size(), 3 * source.size());
  // More than the room a source of its size was once planned with.
  EXPECT_GT(moved.Bytes().size(), source.size() + source.size() / 8 + (std::size_t{1} << 20));
  const std::uint64_t coefficients = frame.pictureBlocks * 128;
  EXPECT_GE(LosslessWorkBytes(frame, source.size(), PictureTurn::MirrorLeftRight()),
            coefficients + moved.Bytes().size());
}

// Kept segments stand right after the JFIF header, where the encoder
// writes them; an EXIF thumbnail is moved without a JFIF header.
TEST(TurnLosslessly, SegmentsFollowTheJfifHeader) {
  const Bytes source = Cjpeg(test::PhotoLike(16, 16, 4), "");
  const std::vector<JpegMarker> markers{{0xE1, {'E', 'x', 'i', 'f', 0, 0, 1}}, {0xFE, {'h', 'i'}}};
  const LosslessJpeg moved = TurnLosslessly(Coded(source), PictureTurn::MirrorLeftRight());
  ASSERT_TRUE(moved.Done());
  const Bytes out = moved.ToVector(markers);
  std::vector<JpegSegmentView> segments;
  ReadJpegHead(out, [&](const JpegSegmentView& s) { segments.push_back(s); });
  ASSERT_EQ(segments.size(), 3U);
  EXPECT_EQ(segments[0].code, 0xE0);  // JFIF
  EXPECT_EQ(Bytes(segments[0].payload.begin(), segments[0].payload.begin() + 5), (Bytes{'J', 'F', 'I', 'F', 0}));
  EXPECT_EQ(segments[1].code, 0xE1);
  EXPECT_EQ(Bytes(segments[1].payload.begin(), segments[1].payload.end()), markers[0].payload);
  EXPECT_EQ(segments[2].code, 0xFE);
  EXPECT_EQ(Djpeg(out, "-pnm"), Djpeg(moved.ToVector(), "-pnm"));

  const Bytes bare = TurnLosslessly(Coded(source), PictureTurn::MirrorLeftRight(), {.jfif = false}).ToVector();
  int segmentsOfBare = 0;
  ReadJpegHead(bare, [&](const JpegSegmentView&) { ++segmentsOfBare; });
  EXPECT_EQ(segmentsOfBare, 0);
  EXPECT_EQ(bare.size() + 18, moved.ToVector().size());
  EXPECT_EQ(Djpeg(bare, "-pnm"), Djpeg(moved.ToVector(), "-pnm"));
}

}  // namespace
}  // namespace plorix
