// The codes of "JPEG error #N" that the README's table lists, each met by
// running the program on a file damaged the way the table says. A sound
// file goes first in every run: the batch ends at the damaged one with the
// report, exit status 1 and the sound file's output kept.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec_test_util.h"
#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using codectest::Cut;
using codectest::FindMarker;
using codectest::Inserted;
using codectest::Patched;
using codectest::Segment;
using codectest::WithoutQuantizationTables;
using drivertest::Photo;
using test::Bytes;

const std::string kOpening = std::string(32, '=') + "\r\nStart\r\n";
const std::string kFinish = "Finish\r\n" + std::string(32, '=') + "\r\n";

std::string Report(const std::string& code) { return drivertest::Report("EJPEG", "JPEG error #" + code); }

TEST(ErrorCodes, EachCodeOfTheTableComesFromTheDamageItNames) {
  const Bytes good = Photo(64, 48);
  const std::size_t sof = FindMarker(good, 0xC0);
  const std::size_t dht = FindMarker(good, 0xC4);
  const std::size_t dqt = FindMarker(good, 0xDB);
  const std::size_t sos = FindMarker(good, 0xDA);
  ASSERT_TRUE(sof != std::string::npos && dht != std::string::npos && dqt != std::string::npos &&
              sos != std::string::npos);
  const Bytes scan(good.begin() + static_cast<std::ptrdiff_t>(sos), good.end() - 2);
  const Bytes unknownMarker{0xFF, 0xF1, 0x00, 0x04, 0x00, 0x00};
  test::JpegOptions progressive;
  progressive.progressive = true;
  test::JpegOptions arithmetic;
  arithmetic.arithmetic = true;
  const std::string text = "this is a letter, not a picture\n";

  struct Case {
    const char* code;  // "" for a file that converts
    const char* damage;
    Bytes bytes;
  };
  const Case cases[] = {
      {"9", "cut inside the frame header", Cut(good, sof + 6)},
      {"13", "12-bit samples", Patched(good, sof + 4, {12})},
      {"28", "a Huffman table with more codes than there can be",
       Patched(good, dht + 5, std::vector<std::uint8_t>(16, 0xFF))},
      {"31", "a height of 0 in the frame header", Patched(good, sof + 5, {0, 0})},
      {"34", "a second scan after one that held every component", Inserted(good, good.size() - 2, scan)},
      {"40", "width and height over 65500", codectest::WithSize(good, 65535, 65535)},
      {"50", "cut before the frame header", Cut(good, dqt)},
      {"51", "no quantization tables", WithoutQuantizationTables(good)},
      {"52", "a text file", Bytes(text.begin(), text.end())},
      {"57", "two frame headers", Inserted(good, sof, Segment(good, sof))},
      {"58", "cut between the frame header and the scan", Cut(good, sos)},
      {"59", "a lossless frame", Patched(good, sof + 1, {0xC3})},
      {"67", "a marker no JPEG process defines", Inserted(good, sof, unknownMarker)},
      {"1000", "501 scans", test::WithScanCount(test::EncodeJpeg(test::PhotoLike(8, 8, 3), progressive), 501)},
      {"", "arithmetic coding", test::EncodeJpeg(test::PhotoLike(64, 48, 2), arithmetic)},
      {"", "cut inside the scan", Cut(good, good.size() * 6 / 10)},
  };
  test::Program program;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("#") + c.code + ": " + c.damage);
    test::TempDir dir;
    test::WriteFileBytes(dir / "a.jpg", good);
    test::WriteFileBytes(dir / "b.jpg", c.bytes);
    test::ChildOptions options;
    options.args = {"flip_horz", "*.jpg"};
    options.cwd = dir.Path();
    const test::ChildResult r = test::RunChild(program.Exe(), options);
    const std::string first = kOpening + "a~FLIP_HORZ.jpg  -> Ok\r\n";
    if (*c.code == '\0') {
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.out, first + "b~FLIP_HORZ.jpg  -> Ok\r\n" + kFinish);
    } else {
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(test::MaskedReport(r.out), first + Report(c.code));
      EXPECT_FALSE(test::Exists(dir / "b~FLIP_HORZ.jpg"));
    }
    EXPECT_TRUE(test::Exists(dir / "a~FLIP_HORZ.jpg"));
  }
}

// #41, an empty file: empty files are not listed, so the code comes only
// from a file emptied after the listing. The program is held at its first
// result line by a full pipe (one file after the other: the second is not
// read yet) while the second file is emptied.
TEST(ErrorCodes, AFileEmptiedAfterTheListingGives41) {
  const test::ScopedEnvironment sequential("PLORIX_JOBS", "1");
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", Photo(24, 16));
  test::WriteFileBytes(dir / "b.jpg", Photo(24, 16, 2));
  test::FullPipe pipe(kOpening.size());
  if (!pipe.Ready()) GTEST_SKIP() << "pipe capacity cannot be set";
  std::string out;
  test::ChildOptions options;
  options.args = {"flip_horz", "*.jpg"};
  options.cwd = dir.Path();
  pipe.GiveTo(options);
  options.whileRunning = [&](int pid) {
    pipe.CloseWriteEnd();
    EXPECT_TRUE(test::WaitForName(dir.Path(), "a~FLIP_HORZ.jpg", pid)) << "the program ended first";
    EXPECT_EQ(::truncate((dir / "b.jpg").c_str(), 0), 0);
    out = pipe.ReadToEnd();
  };
  const test::ChildResult r = test::RunChild(program.Exe(), options);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(test::MaskedReport(out), kOpening + "a~FLIP_HORZ.jpg  -> Ok\r\n" + Report("41"));
}

}  // namespace
}  // namespace plorix
