// YesLossless end to end, through the real program: flips and turns give
// jpegtran's picture for every EXIF orientation, sampling and operation, with
// the orientation and metadata keys; a turn that cannot be perfect gives the
// file a run without the key gives, and a line that says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec_test_util.h"
#include "driver/driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using codectest::Shell;
using drivertest::Picture;
using drivertest::Upper;
using drivertest::Upright;
using test::Bytes;
using Lines = std::vector<std::string>;

const std::uint8_t kSof0[] = {0xFF, 0xC0};

const Lines kTurns = {"flip_horz", "flip_vert", "rot_90", "rot_180", "rot_270"};

// The operation as the orientation that shows it (rot_90 is counter-clockwise).
int AsOrientation(const std::string& op) {
  const std::map<std::string, int> orientations{{"flip_horz", 2}, {"flip_vert", 4}, {"rot_90", 8},
                                                {"rot_180", 3},   {"rot_270", 6},   {"upright", 1}};
  return orientations.at(op);
}

// A small picture of distinct labels, enough to tell the eight apart.
const Picture kLabels = drivertest::Labelled(3, 2);

// The one orientation whose viewer's turn is `wanted` of the labels.
int OrientationGiving(const Picture& wanted) {
  for (int c = 1; c <= 8; ++c)
    if (Upright(kLabels, c) == wanted) return c;
  return 0;
}

// jpegtran's transform for each orientation's viewer turn, as its manual names them.
const std::array<const char*, 9> kJpegtran = {
    "",           "",           "-flip horizontal", "-rotate 180", "-flip vertical",
    "-transpose", "-rotate 90", "-transverse",      "-rotate 270"};

// ---- files and tools ---------------------------------------------------------

Bytes Cjpeg(const test::Image& image, const std::string& options) {
  test::TempDir dir;
  test::WritePpm(dir / "in.pnm", image);
  EXPECT_EQ(Shell("cjpeg " + options + " -outfile '" + (dir / "out.jpg") + "' '" + (dir / "in.pnm") + "'"), 0);
  return test::ReadFileBytes(dir / "out.jpg");
}

// The decoded picture as a PNM file's bytes.
Bytes Decoded(const std::string& jpeg) {
  test::TempDir dir;
  if (Shell("djpeg -pnm -outfile '" + (dir / "out") + "' '" + jpeg + "'") != 0) return {};
  return test::ReadFileBytes(dir / "out");
}

Bytes JpegtranDecoded(const std::string& jpeg, const std::string& transform) {
  test::TempDir dir;
  if (Shell("jpegtran -perfect " + transform + " -outfile '" + (dir / "t.jpg") + "' '" + jpeg + "'") != 0) return {};
  return Decoded(dir / "t.jpg");
}

// A well-formed file's picture decoded in this process (the table decodes
// hundreds): its size and pixels.
std::string Pixels(const Bytes& jpeg) {
  const test::Image image = test::DecodeJpeg(jpeg);
  return std::to_string(image.width) + "x" + std::to_string(image.height) + ":" +
         std::string(image.pixels.begin(), image.pixels.end());
}

// jpegtran's outputs decoded, each made once for the table.
class JpegtranPictures {
 public:
  const std::string& Of(const std::string& jpeg, const std::string& transform) {
    auto [at, fresh] = made_.try_emplace(jpeg + "|" + transform);
    if (fresh) {
      test::TempDir dir;
      EXPECT_EQ(Shell("jpegtran -perfect " + transform + " -outfile '" + (dir / "t.jpg") + "' '" + jpeg + "'"), 0);
      at->second = Pixels(test::ReadFileBytes(dir / "t.jpg"));
    }
    return at->second;
  }

 private:
  std::map<std::string, std::string> made_;
};

// ExifTool's IFD0 Orientation of every file of the folder matching `glob`.
std::map<std::string, std::string> Orientations(const std::string& dir, const std::string& glob) {
  test::TempDir out;
  EXPECT_EQ(test::RunShell("cd '" + dir + "' && exiftool -q -q -n -T -FileName -IFD0:Orientation " + glob + " > '" +
                           (out / "tags") + "'"),
            0);
  std::map<std::string, std::string> found;
  std::istringstream lines(test::ReadFileText(out / "tags"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) found[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return found;
}

Lines LinesOf(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void CopyFolder(const std::string& from, const std::string& to) {
  ASSERT_EQ(Shell("cp -p '" + from + "'/*.jpg '" + to + "/'"), 0);
}

// ---- the table ---------------------------------------------------------------

// 8 orientations x 3 samplings, each operation once over all of them; with
// YesAutoOrient the picture is the source turned upright, then operated on,
// and says Orientation 1; without it the stored picture is operated on and
// the Orientation is the one that shows the operation on what the source
// showed. Both ways the decoded pixels are jpegtran's. `upright` turns the
// source upright either way (an upright one is only copied) and says 1.
TEST(Lossless, EveryOrientationSamplingAndOperationGivesJpegtransPicture) {
  test::TempDir sources;
  std::string args;
  for (const char* sampling : {"1x1", "2x1", "2x2"}) {
    const std::string base = sources / (std::string("base") + sampling + ".jpeg");
    test::WriteFileBytes(base, Cjpeg(test::PhotoLike(64, 48, 3), std::string("-quality 85 -sample ") + sampling));
    for (int o = 1; o <= 8; ++o) {
      const std::string name = std::string("s") + sampling + "_o" + std::to_string(o) + ".jpg";
      args += "-n\n-Orientation=" + std::to_string(o) + "\n-o\n" + (sources / name) + "\n" + base + "\n-execute\n";
    }
  }
  std::ofstream(sources / "args") << args;
  ASSERT_EQ(Shell("exiftool -@ '" + (sources / "args") + "' >/dev/null"), 0);
  ASSERT_EQ(test::ListDir(sources.Path()).size(), 24U + 3U + 1U);

  JpegtranPictures jpegtran;
  for (const bool autoOrient : {true, false}) {
    const std::string keys =
        std::string("[SAVE]\nYesLossless=1\nYesKeepMetadata=1\n") + (autoOrient ? "YesAutoOrient=1\n" : "");
    test::Program program;
    test::WriteFileText(program.SettingsPath(), keys);
    test::TempDir dir, parallel;
    CopyFolder(sources.Path(), dir.Path());
    CopyFolder(sources.Path(), parallel.Path());
    Lines operations = kTurns;
    operations.push_back("upright");
    for (const std::string& op : operations) {
      const auto r = program.Run({op, "*.jpg"}, dir.Path(), {"PLORIX_JOBS=1"});
      ASSERT_EQ(r.exitStatus, 0) << r.out;
      EXPECT_EQ(r.err, "");
      // The image threads give the same bytes.
      ASSERT_EQ(program.Run({op, "*.jpg"}, parallel.Path(), {"PLORIX_JOBS=2"}).exitStatus, 0);
      const std::map<std::string, std::string> tags = Orientations(dir.Path(), "*~" + Upper(op) + ".jpg");
      for (const char* sampling : {"1x1", "2x1", "2x2"})
        for (int o = 1; o <= 8; ++o) {
          const std::string name = std::string("s") + sampling + "_o" + std::to_string(o);
          const std::string out = name + "~" + Upper(op) + ".jpg";
          SCOPED_TRACE(keys + out);
          const Picture source = autoOrient || op == "upright" ? Upright(kLabels, o) : kLabels;
          const Picture shown = Upright(source, AsOrientation(op));
          const Bytes written = test::ReadFileBytes(dir / out);
          EXPECT_TRUE(Pixels(written) == jpegtran.Of(sources / (name + ".jpg"), kJpegtran[OrientationGiving(shown)]));
          EXPECT_EQ(written, test::ReadFileBytes(parallel / out));
          // A viewer shows the output as the operation on what it showed of the source.
          int told = 0;
          for (int c = 1; c <= 8; ++c)
            if (Upright(shown, c) == Upright(Upright(kLabels, o), AsOrientation(op))) told = c;
          EXPECT_EQ(tags.count(out) ? tags.at(out) : "none", std::to_string(told));
        }
    }
  }
}

// Each operation over pictures perfect one way and not the other, a gray
// one and a damaged one: what cannot be moved perfectly is the very file a
// run without the key writes, with one line saying why; what can is
// jpegtran's picture. The console is the same either way, refusals included
// (a gray picture is not turned a quarter or half, however).
TEST(Lossless, WhatCannotBePerfectIsConvertedAsWithoutTheKeyAndSaysWhy) {
  test::TempDir sources;
  test::WriteFileBytes(sources / "a_wide.jpg", Cjpeg(test::PhotoLike(64, 45, 4), "-sample 2x2"));
  test::WriteFileBytes(sources / "b_high.jpg", Cjpeg(test::PhotoLike(61, 48, 5), "-sample 2x2"));
  test::Image inks{32, 32, 4, {}};
  for (int i = 0; i < 32 * 32; ++i)
    inks.pixels.insert(inks.pixels.end(), {static_cast<std::uint8_t>(i * 7), 0, 255, static_cast<std::uint8_t>(i)});
  test::WriteFileBytes(sources / "c_inks.jpg", test::EncodeJpeg(inks));
  const Bytes whole = Cjpeg(test::PhotoLike(64, 48, 7), "-sample 2x2");
  test::WriteFileBytes(sources / "d_cut.jpg",
                       Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() - 64)));
  // Three stray bytes before the frame header, which the library skips
  // with a warning: the move stops on it, and says so.
  const std::size_t sof = static_cast<std::size_t>(
      std::search(whole.begin(), whole.end(), std::begin(kSof0), std::end(kSof0)) - whole.begin());
  Bytes stray(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(sof));
  stray.insert(stray.end(), {0x00, 0x00, 0x00});
  stray.insert(stray.end(), whole.begin() + static_cast<std::ptrdiff_t>(sof), whole.end());
  test::WriteFileBytes(sources / "e_stray.jpg", stray);
  // Last: a refused quarter turn ends the batch.
  test::WriteFileBytes(sources / "z_gray.jpg", Cjpeg(test::GrayLike(64, 48, 6), "-grayscale"));
  // Each file's line when it is re-encoded; the damaged file's reason goes
  // on in the library's own words.
  const std::map<std::string, std::string> because{
      {"a_wide", "64 x 45 pixels: the bottom edge is not a whole number of 16-pixel blocks; "},
      {"b_high", "61 x 48 pixels: the right edge is not a whole number of 16-pixel blocks; "},
      {"c_inks", "its colours are not stored as YCbCr or gray; "},
      {"d_cut", "the lossless transform failed ("},
      {"e_stray", "the lossless transform cannot read it (Corrupt JPEG data: 3 extraneous bytes before marker 0xc0)"},
  };
  struct Case {
    const char* op;
    Lines reencoded;  // with a line each, in list order; the other files are moved
  };
  const Case cases[] = {
      {"flip_horz", {"b_high", "c_inks", "d_cut", "e_stray"}},
      {"flip_vert", {"a_wide", "c_inks", "d_cut", "e_stray"}},
      {"rot_90", {"b_high", "c_inks", "d_cut", "e_stray"}},  // counter-clockwise: the right edge comes to the top
      {"rot_180", {"a_wide", "b_high", "c_inks", "d_cut", "e_stray"}},
      {"rot_270", {"a_wide", "c_inks", "d_cut", "e_stray"}},
      {"div_2", {}},  // not a move: every file as without the key, no line
  };
  test::Program keyed, plain;
  test::WriteFileText(keyed.SettingsPath(), "[SAVE]\nYesLossless=1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const bool turns = std::string(c.op) != "div_2";
    test::TempDir withKey, without;
    CopyFolder(sources.Path(), withKey.Path());
    CopyFolder(sources.Path(), without.Path());
    const auto k = keyed.Run({c.op, "*.jpg"}, withKey.Path());
    const auto p = plain.Run({c.op, "*.jpg"}, without.Path());
    EXPECT_EQ(k.exitStatus, p.exitStatus);
    EXPECT_EQ(k.out, p.out);
    // Standard error: the lines of the run without the key, and the reasons.
    Lines told, rest;
    // A flip is flipped, a turn turned, at the run's quality (70 here).
    const std::string instead = std::string(c.op).rfind("flip_", 0) == 0 ? "; flipped by re-encoding at quality 70"
                                                                         : "; turned by re-encoding at quality 70";
    for (const std::string& line : LinesOf(k.err)) {
      bool reason = false;
      for (const auto& [name, why] : because)
        if (line.rfind("plorix: " + name + ".jpg: " + why, 0) == 0) {
          EXPECT_EQ(line.substr(line.size() - instead.size()), instead) << line;
          told.push_back(name);
          reason = true;
        }
      if (!reason) rest.push_back(line);
    }
    EXPECT_EQ(rest, LinesOf(p.err));
    EXPECT_EQ(told, c.reencoded);

    const std::string suffix = "~" + Upper(c.op) + ".jpg";
    for (const std::string name : {"a_wide", "b_high", "c_inks", "d_cut", "e_stray", "z_gray"}) {
      SCOPED_TRACE(name);
      const std::string out = name + suffix;
      const bool grayTurned = name == "z_gray" && std::string(c.op).rfind("rot_", 0) == 0;
      EXPECT_EQ(test::Exists(withKey / out), !grayTurned);
      EXPECT_EQ(test::Exists(without / out), !grayTurned);
      if (grayTurned) continue;
      const bool moved = turns && std::find(c.reencoded.begin(), c.reencoded.end(), name) == c.reencoded.end();
      if (moved) {
        EXPECT_EQ(Decoded(withKey / out),
                  JpegtranDecoded(sources / (name + ".jpg"), kJpegtran[static_cast<std::size_t>(AsOrientation(c.op))]));
      } else {
        EXPECT_EQ(test::ReadFileBytes(withKey / out), test::ReadFileBytes(without / out));
      }
    }
  }
}

// A file of more scans than a decode reads is refused with the key as
// without it, with nothing more said: the move never reads its scans.
TEST(Lossless, MoreScansThanTheLimitAreRefusedAsWithoutTheKey) {
  test::TempDir sources;
  test::WriteFileBytes(sources / "scans.jpg",
                       test::WithSilentScans(Cjpeg(test::GrayLike(64, 48, 2), "-grayscale -progressive"), 501));
  test::Program keyed, plain;
  test::WriteFileText(keyed.SettingsPath(), "[SAVE]\nYesLossless=1\n");
  for (const char* op : {"flip_horz", "flip_vert"}) {
    SCOPED_TRACE(op);
    test::TempDir withKey, without;
    CopyFolder(sources.Path(), withKey.Path());
    CopyFolder(sources.Path(), without.Path());
    const auto k = keyed.Run({op, "*.jpg"}, withKey.Path());
    const auto p = plain.Run({op, "*.jpg"}, without.Path());
    EXPECT_EQ(k.exitStatus, 1);
    EXPECT_EQ(k.exitStatus, p.exitStatus);
    EXPECT_EQ(k.out, p.out);
    EXPECT_EQ(k.err, p.err);
    EXPECT_NE(k.err.find("more than 500 scans"), std::string::npos) << k.err;
  }
}

// A JPEG thumbnail is moved as the picture is: jpegtran's thumbnail, no
// larger than it was; one that cannot be moved perfectly is encoded again.
TEST(Lossless, TheExifThumbnailIsMovedToo) {
  test::TempDir dir;
  const std::string thumb = dir / "thumb.bin", odd = dir / "odd.bin";
  test::WriteFileBytes(thumb, Cjpeg(test::PhotoLike(48, 32, 8), "-quality 95 -sample 2x2"));
  test::WriteFileBytes(odd, Cjpeg(test::PhotoLike(45, 30, 9), "-quality 95 -sample 2x2"));
  const Bytes photo = Cjpeg(test::PhotoLike(64, 48, 10), "-sample 2x2");
  test::WriteFileBytes(dir / "a.jpg", photo);
  test::WriteFileBytes(dir / "b.jpg", photo);
  ASSERT_EQ(Shell("cd '" + dir.Path() +
                  "' && exiftool -q -q -overwrite_original -n -Orientation=1 '-ThumbnailImage<=thumb.bin' a.jpg && "
                  "exiftool -q -q -overwrite_original -n -Orientation=1 '-ThumbnailImage<=odd.bin' b.jpg"),
            0);
  test::Program program;
  test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesLossless=1\nYesKeepMetadata=1\n");
  const auto r = program.Run({"rot_90", "*.jpg"}, dir.Path());
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(r.err, "");
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Decoded(dir / (std::string(name) + "~ROT_90.jpg")),
              JpegtranDecoded(dir / (std::string(name) + ".jpg"), "-rotate 270"));
    ASSERT_EQ(Shell("exiftool -q -b -ThumbnailImage '" + dir / (std::string(name) + "~ROT_90.jpg") + "' > '" +
                    (dir / "out.bin") + "'"),
              0);
    if (std::string(name) == "a") {
      const Bytes turned = test::ReadFileBytes(dir / "out.bin");
      EXPECT_LE(turned.size(), test::ReadFileBytes(thumb).size());
      EXPECT_EQ(Decoded(dir / "out.bin"), JpegtranDecoded(thumb, "-rotate 270"));
    } else {
      // 45 pixels wide: re-encoded, turned all the same (30 x 45).
      const Bytes pnm = Decoded(dir / "out.bin");
      EXPECT_EQ(std::string(pnm.begin(), pnm.begin() + 9), "P6\n30 45\n");
    }
  }
}

// A photo that cannot be moved perfectly is re-encoded whole, its thumbnail
// too, even one that could be moved: the file is the one a run without the
// key makes.
TEST(Lossless, AReencodedPhotoReencodesItsThumbnailAsWithoutTheKey) {
  test::TempDir dir, plainDir;
  const std::string thumb = dir / "thumb.bin";
  test::WriteFileBytes(thumb, Cjpeg(test::PhotoLike(48, 32, 8), "-quality 95 -sample 2x2"));
  test::WriteFileBytes(dir / "c.jpg", Cjpeg(test::PhotoLike(61, 48, 10), "-sample 2x2"));
  ASSERT_EQ(Shell("cd '" + dir.Path() +
                  "' && exiftool -q -q -overwrite_original -n -Orientation=1 '-ThumbnailImage<=thumb.bin' c.jpg"),
            0);
  test::WriteFileBytes(plainDir / "c.jpg", test::ReadFileBytes(dir / "c.jpg"));
  test::Program keyed, plain;
  test::WriteFileText(keyed.SettingsPath(), "[SAVE]\nYesLossless=1\nYesKeepMetadata=1\n");
  test::WriteFileText(plain.SettingsPath(), "[SAVE]\nYesKeepMetadata=1\n");
  ASSERT_EQ(keyed.Run({"flip_horz", "c.jpg"}, dir.Path()).exitStatus, 0);
  ASSERT_EQ(plain.Run({"flip_horz", "c.jpg"}, plainDir.Path()).exitStatus, 0);
  EXPECT_EQ(test::ReadFileBytes(dir / "c~FLIP_HORZ.jpg"), test::ReadFileBytes(plainDir / "c~FLIP_HORZ.jpg"));
}

// A progressive photo comes out progressive, as re-encoding writes it, and
// the run's quality does not touch it.
TEST(Lossless, AProgressivePhotoStaysProgressive) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "p.jpg", Cjpeg(test::PhotoLike(64, 48, 11), "-progressive -sample 2x2"));
  test::Program program;
  test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesLossless=1\n");
  const auto r = program.Run({"rot_180", "p.jpg", "5"}, dir.Path());
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_TRUE(test::IsProgressive(test::ReadFileBytes(dir / "p~ROT_180.jpg")));
  EXPECT_EQ(Decoded(dir / "p~ROT_180.jpg"), JpegtranDecoded(dir / "p.jpg", "-rotate 180"));
}

}  // namespace
}  // namespace plorix
