// The opt-in keys of [SAVE] end to end: YesKeepMetadata, YesAutoOrient and
// YesKeepFileTime, checked against libjpeg-turbo's tools and ExifTool.
#include <sys/stat.h>

#include <fcntl.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using Lines = std::vector<std::string>;
using drivertest::Labelled;
using drivertest::Map;
using drivertest::Operate;
using drivertest::Picture;
using drivertest::ReadPicture;
using drivertest::ReferenceJpeg;
using drivertest::RoundedQuotient;
using drivertest::RunTool;
using drivertest::Upper;
using drivertest::Upright;
using drivertest::WritePicture;
using test::Bytes;

const Lines kOperations = {"to_bmp",  "flip_horz", "flip_vert", "rot_90", "rot_180",
                           "rot_270", "div_2",     "div_4",     "div_8",  "div_16"};

std::string Capture(const std::string& command, const test::TempDir& work) {
  const std::string out = work / "capture.txt";
  EXPECT_EQ(std::system((command + " >'" + out + "' 2>/dev/null").c_str()), 0) << command;
  return test::ReadFileText(out);
}

// ---- pixels, three bytes each, written out plainly ----------------------------

// A BMP file's picture (24 bits, or 8 with a colour table), rows top-down.
Picture ReadBmp(const Bytes& b) {
  auto u32 = [&](std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; };
  Picture p{static_cast<int>(u32(18)), static_cast<int>(u32(22)), {}};
  const int bits = b[28];
  const std::size_t offset = u32(10);
  const std::size_t stride = (static_cast<std::size_t>(p.width) * bits / 8 + 3) / 4 * 4;
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x) {
      const std::size_t at = offset + static_cast<std::size_t>(y) * stride;
      const std::size_t bgr = bits == 24 ? at + 3 * static_cast<std::size_t>(x) : 54 + 4 * std::size_t{b[at + x]};
      p.rgb.insert(p.rgb.end(), {b[bgr + 2], b[bgr + 1], b[bgr]});
    }
  return p;
}

// The Orientation a viewer must be told so that it shows the operation
// applied to what it showed of the source (the downscale leaves it).
int ExpectedOrientation(int o, const std::string& op) {
  if (op.rfind("div_", 0) == 0) return o;
  const Picture source = Labelled(3, 2);
  for (int candidate = 1; candidate <= 8; ++candidate)
    if (Upright(Operate(source, op), candidate) == Operate(Upright(source, o), op)) return candidate;
  return 0;
}

Picture DecodedUpright(const std::string& source, int orientation, bool gray, const test::TempDir& work) {
  const std::string pnm = work / "ref.pnm";
  RunTool("djpeg " + std::string(gray ? "-colors 236 " : "") + "-outfile '" + pnm + "' '" + source + "'");
  return Upright(ReadPicture(pnm), orientation);
}

// ---- EXIF blocks and JPEG segments made by hand ----------------------------------

struct ExifPlan {
  int orientation = 0;  // 0: no tag
  Bytes thumbnail;
  bool bigEndian = false;
  Bytes makerNote;
};

ExifPlan Plan(int orientation, Bytes thumbnail = {}, bool bigEndian = false, Bytes makerNote = {}) {
  return {orientation, std::move(thumbnail), bigEndian, std::move(makerNote)};
}

class TiffWriter {
 public:
  explicit TiffWriter(bool bigEndian) : big_(bigEndian) {}
  void U16(std::size_t at, unsigned v) {
    Grow(at + 2);
    b_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
    b_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
  }
  void U32(std::size_t at, std::uint32_t v) {
    U16(at + (big_ ? 0 : 2), v >> 16);
    U16(at + (big_ ? 2 : 0), v & 0xFFFF);
  }
  void Raw(std::size_t at, const Bytes& bytes) {
    Grow(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), b_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  struct Entry {
    unsigned tag, type;
    std::uint32_t count, value;
  };
  // An IFD at `at`; gives the offset of its next-IFD field.
  std::size_t Ifd(std::size_t at, const std::vector<Entry>& entries) {
    U16(at, static_cast<unsigned>(entries.size()));
    std::size_t e = at + 2;
    for (const Entry& entry : entries) {
      U16(e, entry.tag);
      U16(e + 2, entry.type);
      U32(e + 4, entry.count);
      if (entry.type == 3 && entry.count == 1) {
        U16(e + 8, entry.value);
        U16(e + 10, 0);
      } else {
        U32(e + 8, entry.value);
      }
      e += 12;
    }
    U32(e, 0);
    return e;
  }
  Bytes& bytes() { return b_; }

 private:
  void Grow(std::size_t size) {
    if (b_.size() < size) b_.resize(size);
  }
  bool big_;
  Bytes b_;
};

constexpr std::uint32_t kStoredWidth = 48, kStoredHeight = 32;

struct ExifLayout {
  Bytes tiff;
  std::size_t makerNoteAt = 0;
};

// IFD0 (Make, Orientation, Exif IFD), the Exif IFD (maker note, pixel
// dimensions), the maker note's bytes, IFD1 and the thumbnail at the end.
ExifLayout MakeExif(const ExifPlan& plan) {
  TiffWriter t(plan.bigEndian);
  t.Raw(0, plan.bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0});
  t.U32(4, 8);
  std::vector<TiffWriter::Entry> ifd0{{0x010F, 2, 5, 0}};
  if (plan.orientation) ifd0.push_back({0x0112, 3, 1, static_cast<std::uint32_t>(plan.orientation)});
  ifd0.push_back({0x8769, 4, 1, 0});
  const std::size_t ifd0Size = 2 + 12 * ifd0.size() + 4;
  const std::size_t makeAt = 8 + ifd0Size;
  const std::size_t exifAt = makeAt + 6;
  ifd0.back().value = static_cast<std::uint32_t>(exifAt);
  ifd0.front().value = static_cast<std::uint32_t>(makeAt);
  const std::size_t ifd0Next = t.Ifd(8, ifd0);
  t.Raw(makeAt, {'A', 'c', 'm', 'e', 0, 0});
  std::vector<TiffWriter::Entry> exif;
  const std::size_t exifSize = 2 + 12 * (plan.makerNote.empty() ? 2 : 3) + 4;
  const std::size_t noteAt = exifAt + exifSize;
  if (!plan.makerNote.empty())
    exif.push_back({0x927C, 7, static_cast<std::uint32_t>(plan.makerNote.size()), static_cast<std::uint32_t>(noteAt)});
  exif.push_back({0xA002, 4, 1, kStoredWidth});
  exif.push_back({0xA003, 3, 1, kStoredHeight});
  t.Ifd(exifAt, exif);
  t.Raw(noteAt, plan.makerNote);
  std::size_t end = noteAt + plan.makerNote.size() + plan.makerNote.size() % 2;
  if (!plan.thumbnail.empty()) {
    const std::size_t ifd1 = end;
    const std::size_t thumbAt = ifd1 + 2 + 3 * 12 + 4;
    t.U32(ifd0Next, static_cast<std::uint32_t>(ifd1));
    t.Ifd(ifd1, {{0x0103, 3, 1, 6},
                 {0x0201, 4, 1, static_cast<std::uint32_t>(thumbAt)},
                 {0x0202, 4, 1, static_cast<std::uint32_t>(plan.thumbnail.size())}});
    t.Raw(thumbAt, plan.thumbnail);
    end = thumbAt + plan.thumbnail.size();
  }
  t.bytes().resize(std::max(end, t.bytes().size()));
  return {t.bytes(), noteAt};
}

struct Segment {
  std::uint8_t code;
  Bytes payload;
};

Bytes Named(const std::string& name, const Bytes& rest) {
  Bytes b(name.begin(), name.end());
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

Segment ExifSegment(const Bytes& tiff) { return {0xE1, Named(std::string("Exif\0\0", 6), tiff)}; }

// The JPEG with the segments put after its JFIF APP0.
Bytes WithSegments(const Bytes& jpeg, const std::vector<Segment>& segments) {
  const std::size_t afterApp0 = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(afterApp0));
  for (const Segment& s : segments) {
    const std::size_t length = s.payload.size() + 2;
    out.insert(out.end(), {0xFF, s.code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(afterApp0), jpeg.end());
  return out;
}

// The APPn and COM segments ahead of the first scan, and the file without them.
std::vector<Segment> SegmentsOf(const Bytes& jpeg, Bytes* rest = nullptr) {
  std::vector<Segment> segments;
  if (rest) rest->assign(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    const std::uint8_t code = jpeg[at + 1];
    if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE)
      segments.push_back({code, Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length))});
    if (rest && !((code >= 0xE1 && code <= 0xEF) || code == 0xFE))
      rest->insert(rest->end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  if (rest) rest->insert(rest->end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return segments;
}

// An ICC profile of header and empty tag table, in `chunks` APP2 segments.
std::vector<Segment> IccSegments(int chunks) {
  Bytes profile(132, 0);
  profile[3] = 132;
  const std::string sig = "mntr";
  std::copy(sig.begin(), sig.end(), profile.begin() + 12);
  const std::string rgb = "RGB XYZ ";
  std::copy(rgb.begin(), rgb.end(), profile.begin() + 16);
  const std::string magic = "acsp";
  std::copy(magic.begin(), magic.end(), profile.begin() + 36);
  profile[8] = 2;
  std::vector<Segment> out;
  const std::size_t piece = (profile.size() + chunks - 1) / chunks;
  for (int i = 0; i < chunks; ++i) {
    Bytes payload =
        Named(std::string("ICC_PROFILE\0", 12), {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)});
    const std::size_t from = i * piece, to = std::min(profile.size(), from + piece);
    payload.insert(payload.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                   profile.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back({0xE2, payload});
  }
  return out;
}

Segment XmpSegment() {
  return {0xE1, Named(std::string("http://ns.adobe.com/xap/1.0/\0", 29),
                      Named("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                            "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                            "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/jpeg"
                            "</dc:format></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>",
                            {}))};
}

Segment CommentSegment() { return {0xFE, Named("taken on a hill", {})}; }
Segment AdobeSegment() { return {0xEE, Named("Adobe", {0, 100, 0, 0, 0, 0, 1})}; }
Segment MpfSegment() { return {0xE2, Named(std::string("MPF\0", 4), {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0})}; }

// ---- ExifTool's view -------------------------------------------------------------

// "-a -G1 -s -n" lines of each file, by file name.
std::map<std::string, Lines> ExifToolTags(const std::string& dir, const Lines& names, const test::TempDir& work,
                                          const std::string& options = "-a -G1 -s -n") {
  std::string command = "cd '" + dir + "' && exiftool " + options;
  for (const std::string& n : names) command += " '" + n + "'";
  std::map<std::string, Lines> tags;
  std::istringstream in(Capture(command, work));
  std::string line, current = names.size() == 1 ? names.front() : "";
  while (std::getline(in, line)) {
    if (line.rfind("======== ", 0) == 0) {
      current = line.substr(9);
    } else if (!line.empty() && line.front() == '[') {
      tags[current].push_back(line);
    }
  }
  return tags;
}

std::string TagName(const std::string& line) {
  std::istringstream in(line);
  std::string group, tag;
  in >> group >> tag;
  return group + " " + tag;
}

std::optional<std::string> TagValue(const Lines& lines, const std::string& groupAndTag) {
  for (const std::string& line : lines)
    if (TagName(line) == groupAndTag) return line.substr(line.find(": ") + 2);
  return std::nullopt;
}

// The tags an edit may change, left out of the comparison.
bool Edited(const std::string& line) {
  static const std::set<std::string> edited = {
      "[File] FileName",        "[File] FileSize",        "[File] ImageWidth",        "[File] ImageHeight",
      "[IFD0] Orientation",     "[IFD1] Orientation",     "[ExifIFD] ExifImageWidth", "[ExifIFD] ExifImageHeight",
      "[IFD1] ThumbnailLength", "[IFD1] ThumbnailImage",  "[IFD1] ThumbnailOffset",   "[IFD1] Compression",
      "[Composite] ImageSize",  "[Composite] Megapixels", "[ExifTool] Warning",       "[ExifTool] ExifToolVersion",
      "[File] Directory",       "[IFD1] XResolution",     "[IFD1] YResolution",       "[IFD1] ResolutionUnit"};
  // The segments left out: Adobe's APP14 and the MPF index.
  return line.rfind("[System]", 0) == 0 || line.rfind("[Adobe]", 0) == 0 || line.rfind("[MPF", 0) == 0 ||
         edited.count(TagName(line)) > 0;
}

Lines Unedited(const Lines& lines) {
  Lines kept;
  for (const std::string& l : lines)
    if (!Edited(l)) kept.push_back(l);
  return kept;
}

// ---- the fixture -----------------------------------------------------------------

class MetadataTest : public ::testing::Test {
 protected:
  void Keys(const std::string& lines) { test::WriteFileText(program_.SettingsPath(), "[SAVE]\n" + lines); }
  test::Program::Result RunIn(const std::string& cwd, const std::vector<std::string>& args) {
    return program_.Run(args, cwd);
  }

  static Bytes Colour() { return test::EncodeJpeg(test::PhotoLike(kStoredWidth, kStoredHeight, 7)); }
  static Bytes Gray() { return test::EncodeJpeg(test::GrayLike(29, 19, 2)); }
  static Bytes Thumbnail() { return test::EncodeJpeg(test::PhotoLike(16, 11, 4), {.quality = 95}); }

  test::Program program_;
  test::TempDir work_;
};

// Outputs upright, byte for byte as djpeg, the turn, the operation and cjpeg
// make them, for every orientation and operation; grayscale sources too,
// whose turns stay refused.
TEST_F(MetadataTest, AutoOrientEqualsAnIndependentReferenceForEveryOrientationAndOperation) {
  Keys("YesAutoOrient=1\n");
  const int quality = 65;
  test::TempDir dir;
  for (int o = 1; o <= 8; ++o) {
    test::WriteFileBytes(dir / ("c" + std::to_string(o) + ".jpg"),
                         WithSegments(Colour(), {ExifSegment(MakeExif(Plan(o)).tiff)}));
    test::WriteFileBytes(dir / ("g" + std::to_string(o) + ".jpg"),
                         WithSegments(Gray(), {ExifSegment(MakeExif(Plan(o, {}, true)).tiff)}));
  }
  for (const std::string& op : kOperations) {
    SCOPED_TRACE(op);
    const bool turn = op.rfind("rot_", 0) == 0;
    const auto r = RunIn(dir.Path(), {op, turn ? "c?.jpg" : "??.jpg", std::to_string(quality)});
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    for (int o = 1; o <= 8; ++o) {
      for (const bool gray : {false, true}) {
        if (gray && turn) continue;
        SCOPED_TRACE(std::string(gray ? "gray " : "colour ") + std::to_string(o));
        const std::string source = dir / ((gray ? "g" : "c") + std::to_string(o) + ".jpg");
        const std::string stem = dir / ((gray ? "g" : "c") + std::to_string(o) + "~" + Upper(op));
        if (op == "to_bmp") {
          const Bytes bmp = test::ReadFileBytes(stem + ".bmp");
          EXPECT_EQ(bmp[28], gray ? 8 : 24) << "a grayscale picture stays grayscale";
          EXPECT_EQ(ReadBmp(bmp), DecodedUpright(source, o, gray, work_));
        } else {
          const Bytes ours = test::ReadFileBytes(stem + ".jpg");
          EXPECT_EQ(ours, ReferenceJpeg(source, op, quality, {.orientation = o, .gray = gray}, work_));
        }
      }
    }
  }
  const auto refused = RunIn(dir.Path(), {"rot_90", "g6.jpg"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.out.find("Can Rotate90 only 24-bit bitmap"), std::string::npos);
}

// upright turns each photo as its Orientation says, whatever YesAutoOrient
// says, and encodes it again like every output (one already upright, or
// without EXIF, too): colour of the three usual samplings and grayscale,
// whose quarter turns are not refused here.
TEST_F(MetadataTest, UprightTurnsEveryOrientationOfEverySamplingAndGrayscale) {
  const int quality = 80;
  test::TempDir dir;
  // Sides that are no whole number of blocks, for every sampling.
  const std::string ppm = work_ / "photo.ppm";
  test::WritePpm(ppm, test::PhotoLike(37, 22, 5));
  Lines sources;
  for (const std::string sampling : {"1x1", "2x1", "2x2"}) {
    const std::string jpg = work_ / ("photo" + sampling + ".jpg");
    RunTool("cjpeg -sample " + sampling + " -quality 92 -outfile '" + jpg + "' '" + ppm + "'");
    const Bytes photo = test::ReadFileBytes(jpg);
    for (int o = 1; o <= 8; ++o) {
      sources.push_back("s" + sampling + "o" + std::to_string(o));
      test::WriteFileBytes(dir / (sources.back() + ".jpg"),
                           WithSegments(photo, {ExifSegment(MakeExif(Plan(o, {}, o % 2 == 0)).tiff)}));
    }
  }
  for (int o = 1; o <= 8; ++o)
    test::WriteFileBytes(dir / ("g" + std::to_string(o) + ".jpg"),
                         WithSegments(Gray(), {ExifSegment(MakeExif(Plan(o)).tiff)}));
  test::WriteFileBytes(dir / "plain.jpg", Colour());

  const auto r = RunIn(dir.Path(), {"upright", "*.jpg", std::to_string(quality)});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(r.err, "") << "nothing to say";
  const auto check = [&](const std::string& name, int o, bool gray) {
    SCOPED_TRACE(name);
    const Bytes ours = test::ReadFileBytes(dir / (name + "~UPRIGHT.jpg"));
    EXPECT_EQ(ours, ReferenceJpeg(dir / (name + ".jpg"), "none", quality, {.orientation = o, .gray = gray}, work_));
    EXPECT_EQ(SegmentsOf(ours).size(), 1u) << "no metadata: only the output's JFIF header";
  };
  for (std::size_t i = 0; i < sources.size(); ++i) check(sources[i], static_cast<int>(i % 8) + 1, false);
  for (int o = 1; o <= 8; ++o) check("g" + std::to_string(o), o, true);
  check("plain", 1, false);
}

struct MetadataCase {
  std::string name;
  std::vector<Segment> segments;
  int orientation = 0;
  bool thumbnail = false;       // a valid thumbnail to check
  std::size_t makerNoteAt = 0;  // in the TIFF block; 0: none
  Bytes makerNote;
  std::string note;  // a line expected on standard error, or empty
};

std::vector<MetadataCase> MetadataCases(const Bytes& thumbnail) {
  std::vector<MetadataCase> cases;
  const Bytes makerNote = Named("ACME\0note", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  for (int o = 1; o <= 8; ++o) {
    const ExifLayout exif = MakeExif(Plan(o, thumbnail, o % 2 == 0, makerNote));
    cases.push_back({"o" + std::to_string(o), {ExifSegment(exif.tiff)}, o, true, exif.makerNoteAt, makerNote, ""});
  }
  // Everything a photo carries, in an order of its own, and what is dropped.
  {
    const ExifLayout exif = MakeExif(Plan(6, thumbnail));
    std::vector<Segment> all = {AdobeSegment(), CommentSegment(), ExifSegment(exif.tiff), XmpSegment()};
    for (const Segment& s : IccSegments(3)) all.push_back(s);
    all.push_back(MpfSegment());
    all.push_back({0xED, Named(std::string("Photoshop 3.0\0", 14), {})});
    cases.push_back({"all", all, 6, true, 0, {}, ""});
  }
  // No thumbnail, no orientation.
  cases.push_back({"plain", {ExifSegment(MakeExif(Plan(0)).tiff), CommentSegment()}, 0, false, 0, {}, ""});
  // The thumbnail cut off: IFD1 is unlinked.
  {
    Bytes cut = MakeExif(Plan(3, thumbnail)).tiff;
    cut.resize(cut.size() - thumbnail.size() / 2);
    cases.push_back({"truncated", {ExifSegment(cut)}, 3, false, 0, {}, "the EXIF thumbnail has no valid place"});
  }
  // IFD0 cut in the middle: carried as it is.
  {
    Bytes cut = MakeExif(Plan(6)).tiff;
    cut.resize(14);
    cases.push_back({"unreadable", {ExifSegment(cut)}, 0, false, 0, {}, "the EXIF block cannot be read"});
  }
  // A thumbnail whose header promises a huge picture, and a thumbnail laid
  // over its own IFD.
  {
    Bytes huge = thumbnail;
    for (std::size_t i = 0; i + 8 < huge.size(); ++i)
      if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
        huge[i + 5] = 0xFF, huge[i + 6] = 0x00, huge[i + 7] = 0xFF, huge[i + 8] = 0x00;
        break;
      }
    cases.push_back({"hostile_thumbnail",
                     {ExifSegment(MakeExif(Plan(8, huge)).tiff)},
                     8,
                     false,
                     0,
                     {},
                     "the EXIF thumbnail is larger than a thumbnail"});
    Bytes overlaid = MakeExif(Plan(2, thumbnail)).tiff;
    // IFD1's JPEGInterchangeFormat (little-endian) pointed at IFD0.
    const std::size_t ifd1 = overlaid.size() - thumbnail.size() - (2 + 3 * 12 + 4);
    overlaid[ifd1 + 2 + 12 + 8] = 8;
    overlaid[ifd1 + 2 + 12 + 9] = 0;
    cases.push_back(
        {"hostile_overlay", {ExifSegment(overlaid)}, 2, false, 0, {}, "the EXIF thumbnail has no valid place"});
  }
  return cases;
}

// A JPEG output carries its source's segments with EXIF made true of it; its
// pixels are those of the default run.
TEST_F(MetadataTest, KeptMetadataIsTrueOfTheOutputAndExifToolAgrees) {
  const int quality = 75;
  const Bytes thumbnail = Thumbnail();
  const std::vector<MetadataCase> cases = MetadataCases(thumbnail);
  test::TempDir originals;
  Lines sources;
  for (const MetadataCase& c : cases) {
    test::WriteFileBytes(originals / (c.name + ".jpg"), WithSegments(Colour(), c.segments));
    sources.push_back(c.name + ".jpg");
  }
  const std::map<std::string, Lines> sourceTags = ExifToolTags(originals.Path(), sources, work_);
  const std::map<std::string, Lines> sourceWarnings =
      ExifToolTags(originals.Path(), sources, work_, "-validate -warning -a -G1 -s");

  Lines operations = kOperations;
  operations.push_back("fit_20");  // 48 x 32 to 20 x 13
  for (const std::string& op : operations) {
    SCOPED_TRACE(op);
    test::TempDir dir, plain;
    for (const MetadataCase& c : cases) {
      test::WriteFileBytes(dir / (c.name + ".jpg"), WithSegments(Colour(), c.segments));
      test::WriteFileBytes(plain / (c.name + ".jpg"), WithSegments(Colour(), c.segments));
    }
    Keys("");
    ASSERT_EQ(RunIn(plain.Path(), {op, "*.jpg", std::to_string(quality)}).exitStatus, 0);
    Keys("YesKeepMetadata=1\n");
    const auto r = RunIn(dir.Path(), {op, "*.jpg", std::to_string(quality)});
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    Lines outputs;
    for (const MetadataCase& c : cases)
      outputs.push_back(c.name + "~" + Upper(op) + (op == "to_bmp" ? ".bmp" : ".jpg"));
    if (op == "to_bmp") {
      for (const std::string& out : outputs)
        EXPECT_EQ(test::ReadFileBytes(dir / out), test::ReadFileBytes(plain / out)) << "BMP outputs carry nothing";
      continue;
    }
    const std::map<std::string, Lines> outputTags = ExifToolTags(dir.Path(), outputs, work_);
    const std::map<std::string, Lines> outputWarnings =
        ExifToolTags(dir.Path(), outputs, work_, "-validate -warning -a -G1 -s");
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const MetadataCase& c = cases[i];
      SCOPED_TRACE(c.name);
      const std::string& out = outputs[i];
      const Bytes ours = test::ReadFileBytes(dir / out);
      const Bytes reference = test::ReadFileBytes(plain / out);

      // The default run's bytes, once the carried segments are taken out.
      Bytes rest;
      const std::vector<Segment> carried = SegmentsOf(ours, &rest);
      EXPECT_EQ(rest, reference) << "the stored pixels are those of the default run";
      // In order after the output's own JFIF header, the dropped ones gone.
      std::vector<std::uint8_t> expectedCodes{0xE0}, codes;
      for (const Segment& s : c.segments)
        if (s.code != 0xEE && !(s.code == 0xE2 && s.payload[0] == 'M')) expectedCodes.push_back(s.code);
      for (const Segment& s : carried) codes.push_back(s.code);
      EXPECT_EQ(codes, expectedCodes);
      for (std::size_t k = 1, j = 0; k < carried.size() && j < c.segments.size(); ++j) {
        const Segment& s = c.segments[j];
        if (s.code == 0xEE || (s.code == 0xE2 && s.payload[0] == 'M')) continue;
        if (s.code != 0xE1 || s.payload[0] != 'E') {
          EXPECT_EQ(carried[k].payload, s.payload) << "segment " << k;
        }
        ++k;
      }

      const Lines& before = sourceTags.at(c.name + ".jpg");
      const Lines& after = outputTags.at(out);
      EXPECT_EQ(Unedited(after), Unedited(before));
      const std::optional<std::string> orientation = TagValue(after, "[IFD0] Orientation");
      if (c.orientation) {
        ASSERT_TRUE(orientation);
        const int o = std::stoi(*orientation);
        EXPECT_EQ(o, ExpectedOrientation(c.orientation, op));
        // A viewer shows the operation applied to what it showed of the
        // source. (A downscale keeps the tag: which pixel of each block it
        // samples depends on the side it counts from, so there the rule is
        // the picture's, not the pixel's.)
        if (op.rfind("div_", 0) != 0) {
          const Picture stored = Labelled(5, 3);
          EXPECT_EQ(Upright(Operate(stored, op), o), Operate(Upright(stored, c.orientation), op));
        }
      } else {
        EXPECT_EQ(orientation, TagValue(before, "[IFD0] Orientation"));
      }
      if (c.name != "unreadable") {
        EXPECT_EQ(TagValue(after, "[ExifIFD] ExifImageWidth"), TagValue(after, "[File] ImageWidth"));
        EXPECT_EQ(TagValue(after, "[ExifIFD] ExifImageHeight"), TagValue(after, "[File] ImageHeight"));
      }

      // No warning ExifTool did not give the source already.
      const auto warningsOf = [](const std::map<std::string, Lines>& m, const std::string& key) {
        Lines w;
        if (m.count(key))
          for (const std::string& l : m.at(key))
            if (TagName(l) == "[ExifTool] Warning") w.push_back(l);
        return w;
      };
      const Lines beforeWarnings = warningsOf(sourceWarnings, c.name + ".jpg");
      for (const std::string& w : warningsOf(outputWarnings, out))
        EXPECT_NE(std::find(beforeWarnings.begin(), beforeWarnings.end(), w), beforeWarnings.end()) << w;

      // The maker note where it was, byte for byte.
      const Bytes& tiffIn = c.segments.front().payload;
      for (const Segment& s : carried)
        if (s.code == 0xE1 && s.payload[0] == 'E' && !c.makerNote.empty()) {
          const std::size_t at = 6 + c.makerNoteAt;
          ASSERT_GE(s.payload.size(), at + c.makerNote.size());
          EXPECT_EQ(Bytes(s.payload.begin() + at, s.payload.begin() + at + c.makerNote.size()), c.makerNote);
          EXPECT_EQ(Bytes(tiffIn.begin() + at, tiffIn.begin() + at + c.makerNote.size()), c.makerNote);
        }

      // The thumbnail shows the operation's turn (none for a downscale).
      const bool turned = op.rfind("div_", 0) != 0 && op.rfind("fit_", 0) != 0;
      if (c.thumbnail) {
        const std::string thumbOut = work_ / "thumb.jpg", thumbIn = work_ / "thumb_in.jpg";
        RunTool("exiftool -q -b -ThumbnailImage '" + dir / out + "' > '" + thumbOut + "' 2>/dev/null");
        const Bytes got = test::ReadFileBytes(thumbOut);
        if (!turned) {
          EXPECT_EQ(got, thumbnail);
        } else {
          test::WriteFileBytes(thumbIn, thumbnail);
          EXPECT_EQ(got, ReferenceJpeg(thumbIn, op, quality, {.orientation = 1}, work_));
        }
      } else if (!c.note.empty() && turned) {
        EXPECT_EQ(TagValue(after, "[IFD1] ThumbnailImage"), std::nullopt) << "removed cleanly";
        EXPECT_NE(r.err.find(c.name + ".jpg: " + c.note), std::string::npos) << r.err;
      }
      if (c.name == "unreadable") {
        EXPECT_NE(r.err.find("unreadable.jpg: " + c.note), std::string::npos) << r.err;
      }
    }
  }
}

// With both keys, or with upright and kept metadata, the pixels are
// upright, the Orientation 1 and the thumbnail turned upright and then by
// the operation.
TEST_F(MetadataTest, KeptMetadataOfAnUprightOutputSaysOrientationOne) {
  const Bytes thumbnail = Thumbnail();
  test::TempDir dir;
  for (int o : {1, 6, 7})
    test::WriteFileBytes(dir / ("o" + std::to_string(o) + ".jpg"),
                         WithSegments(Colour(), {ExifSegment(MakeExif(Plan(o, thumbnail)).tiff)}));
  const std::string both = "YesKeepMetadata=1\nYesAutoOrient=1\n";
  const struct {
    std::string op, keys;
  } runs[] = {{"rot_90", both},
              {"flip_horz", both},
              {"div_2", both},
              {"upright", both},
              // The operation turns alone, over the outputs of the run before.
              {"upright", "YesKeepMetadata=1\nYesOverwrite=1\n"}};
  for (const auto& run : runs) {
    const std::string& op = run.op;
    SCOPED_TRACE(op + " with " + run.keys);
    Keys(run.keys);
    ASSERT_EQ(RunIn(dir.Path(), {op, "o?.jpg", "80"}).exitStatus, 0);
    for (int o : {1, 6, 7}) {
      SCOPED_TRACE(o);
      const std::string source = dir / ("o" + std::to_string(o) + ".jpg");
      const std::string out = "o" + std::to_string(o) + "~" + Upper(op) + ".jpg";
      Bytes rest;
      SegmentsOf(test::ReadFileBytes(dir / out), &rest);
      EXPECT_EQ(rest, ReferenceJpeg(source, op, 80, {.orientation = o}, work_));
      const Lines tags = ExifToolTags(dir.Path(), {out}, work_)[out];
      EXPECT_EQ(TagValue(tags, "[IFD0] Orientation"), "1");
      const std::string thumbOut = work_ / "thumb.jpg", thumbIn = work_ / "thumb_in.jpg";
      RunTool("exiftool -q -b -ThumbnailImage '" + dir / out + "' > '" + thumbOut + "' 2>/dev/null");
      test::WriteFileBytes(thumbIn, thumbnail);
      // A downscale leaves the thumbnail's size: only the upright turn.
      const std::string thumbOp = op == std::string("div_2") ? "none" : op;
      const Picture labelled = Labelled(3, 2);
      if (Operate(Upright(labelled, o), thumbOp) == labelled) {
        EXPECT_EQ(test::ReadFileBytes(thumbOut), thumbnail);
      } else {
        EXPECT_EQ(test::ReadFileBytes(thumbOut), ReferenceJpeg(thumbIn, thumbOp, 80, {.orientation = o}, work_));
      }
    }
  }
}

// IFD0 (Orientation 1) and IFD1 of a width x height RGB thumbnail in one
// strip, as some cameras write it; gives where the pixels start.
Bytes StripThumbnailExif(const Picture& thumbnail, std::size_t& pixelsAt) {
  TiffWriter t(false);
  t.Raw(0, {'I', 'I', 42, 0});
  t.U32(4, 8);
  const std::size_t ifd1 = 8 + 2 + 12 + 4;
  t.U32(t.Ifd(8, {{0x0112, 3, 1, 1}}), static_cast<std::uint32_t>(ifd1));
  const std::size_t bitsAt = ifd1 + 2 + 9 * 12 + 4;
  pixelsAt = bitsAt + 6;
  const auto w = static_cast<std::uint32_t>(thumbnail.width), h = static_cast<std::uint32_t>(thumbnail.height);
  t.Ifd(ifd1, {{0x0100, 3, 1, w},
               {0x0101, 3, 1, h},
               {0x0102, 3, 3, static_cast<std::uint32_t>(bitsAt)},
               {0x0103, 3, 1, 1},
               {0x0106, 3, 1, 2},
               {0x0111, 4, 1, static_cast<std::uint32_t>(pixelsAt)},
               {0x0115, 3, 1, 3},
               {0x0116, 3, 1, h},
               {0x0117, 4, 1, static_cast<std::uint32_t>(thumbnail.rgb.size())}});
  t.Raw(bitsAt, {8, 0, 8, 0, 8, 0});
  t.Raw(pixelsAt, thumbnail.rgb);
  return t.bytes();
}

// The thumbnails cameras wrote that a turn once removed: a JPEG one that
// no longer fits where it stands at the run's quality, and an uncompressed
// one. Both are kept, turned, and ExifTool finds nothing new to say.
TEST_F(MetadataTest, ThumbnailsThatNoLongerFitOrAreUncompressedAreTurnedNotRemoved) {
  Keys("YesKeepMetadata=1\n");
  test::TempDir dir;
  Picture strip = Labelled(8, 6);
  for (std::size_t i = 0; i < strip.rgb.size(); i += 3) strip.rgb[i + 1] = static_cast<std::uint8_t>(i);
  std::size_t pixelsAt = 0;
  test::WriteFileBytes(dir / "strip.jpg", WithSegments(Colour(), {ExifSegment(StripThumbnailExif(strip, pixelsAt))}));
  // Stored at 75 with optimized tables, and not at the block's end.
  const Bytes thumbnail = test::EncodeJpeg(test::PhotoLike(160, 120, 3), {.quality = 75, .optimize = true});
  Bytes tight = MakeExif(Plan(1, thumbnail)).tiff;
  tight.resize(tight.size() + 8);
  test::WriteFileBytes(dir / "tight.jpg", WithSegments(Colour(), {ExifSegment(tight)}));
  const Lines sources = {"strip.jpg", "tight.jpg"}, outputs = {"strip~ROT_90.jpg", "tight~ROT_90.jpg"};
  const std::string validate = "-validate -warning -a -G1 -s";
  std::map<std::string, Lines> before = ExifToolTags(dir.Path(), sources, work_, validate);

  const auto r = RunIn(dir.Path(), {"rot_90", "*.jpg", "95"});
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(r.err.find("removed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tight.jpg: the EXIF thumbnail turned fits in its place at quality "), std::string::npos)
      << r.err;
  std::map<std::string, Lines> after = ExifToolTags(dir.Path(), outputs, work_, validate);
  for (std::size_t i = 0; i < sources.size(); ++i)
    for (const std::string& w : after[outputs[i]])
      if (TagName(w) == "[ExifTool] Warning") {
        const Lines& had = before[sources[i]];
        EXPECT_NE(std::find(had.begin(), had.end(), w), had.end()) << outputs[i] << ": " << w;
      }

  // The uncompressed one: its pixels as the picture's, turned, where they stood.
  const Lines stripTags = ExifToolTags(dir.Path(), {outputs[0]}, work_)[outputs[0]];
  EXPECT_EQ(TagValue(stripTags, "[IFD1] ImageWidth"), "6");
  EXPECT_EQ(TagValue(stripTags, "[IFD1] ImageHeight"), "8");
  const std::vector<Segment> carried = SegmentsOf(test::ReadFileBytes(dir / outputs[0]));
  ASSERT_EQ(carried.size(), 2u);
  const Bytes& exif = carried[1].payload;
  const Picture turned = Operate(strip, "rot_90");
  ASSERT_GE(exif.size(), 6 + pixelsAt + turned.rgb.size());
  EXPECT_EQ(Bytes(exif.begin() + static_cast<std::ptrdiff_t>(6 + pixelsAt),
                  exif.begin() + static_cast<std::ptrdiff_t>(6 + pixelsAt + turned.rgb.size())),
            turned.rgb);

  // The JPEG one: turned, within its old bytes.
  const std::string thumbOut = work_ / "thumb.jpg";
  RunTool("exiftool -q -b -ThumbnailImage '" + dir / outputs[1] + "' > '" + thumbOut + "' 2>/dev/null");
  const Bytes kept = test::ReadFileBytes(thumbOut);
  EXPECT_LE(kept.size(), thumbnail.size());
  const test::Image shown = test::DecodeJpeg(kept);
  EXPECT_EQ(shown.width, 120);
  EXPECT_EQ(shown.height, 160);
}

struct timespec MTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

void SetMTime(const std::string& path, long seconds, long nanoseconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// JPEG and BMP outputs keep the source's modification time, also when the
// output replaces its source; without the key they get their own.
TEST_F(MetadataTest, KeepFileTimeGivesOutputsTheSourcesTime) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", Colour());
  test::WriteFileBytes(dir / "b.jpg", Colour());
  SetMTime(dir / "a.jpg", 1500000000, 123456789);
  SetMTime(dir / "b.jpg", 1400000000, 5);
  Keys("YesKeepFileTime=1\n");
  for (const std::string op : {"rot_90", "to_bmp", "div_4"}) {
    SCOPED_TRACE(op);
    ASSERT_EQ(RunIn(dir.Path(), {op, "?.jpg"}).exitStatus, 0);
    const std::string ext = op == std::string("to_bmp") ? ".bmp" : ".jpg";
    EXPECT_EQ(MTime(dir / ("a~" + Upper(op) + ext)).tv_sec, 1500000000);
    EXPECT_EQ(MTime(dir / ("a~" + Upper(op) + ext)).tv_nsec, 123456789);
    EXPECT_EQ(MTime(dir / ("b~" + Upper(op) + ext)).tv_sec, 1400000000);
  }
  Keys("YesKeepFileTime=1\nYesAddOperToFileName=0\nYesOverwrite=1\n");
  ASSERT_EQ(RunIn(dir.Path(), {"flip_vert", "a.jpg"}).exitStatus, 0);
  EXPECT_EQ(MTime(dir / "a.jpg").tv_sec, 1500000000);
  EXPECT_EQ(MTime(dir / "a.jpg").tv_nsec, 123456789);
  Keys("");
  ASSERT_EQ(RunIn(dir.Path(), {"flip_vert", "b.jpg"}).exitStatus, 0);
  EXPECT_GT(MTime(dir / "b~FLIP_VERT.jpg").tv_sec, 1400000000);
}

// The keys are read only where the user wrote them and never added; an
// invalid value reads as 0 and is written back as 0.
// With YesSmoothDownscale too, the picture is reduced as it is decoded, as
// it is stored (the decode's extra column cut at the stored right), then
// turned upright: djpeg's scaled decode, the cut, the turn and cjpeg.
TEST_F(MetadataTest, AutoOrientTurnsTheSmoothReductionUpright) {
  Keys("YesAutoOrient=1\nYesSmoothDownscale=1\n");
  const int quality = 65, width = 45, height = 31;
  test::TempDir dir;
  for (int o = 1; o <= 8; ++o)
    test::WriteFileBytes(
        dir / ("c" + std::to_string(o) + ".jpg"),
        WithSegments(test::EncodeJpeg(test::PhotoLike(width, height, 5)), {ExifSegment(MakeExif(Plan(o)).tiff)}));
  for (const int n : {2, 4}) {
    SCOPED_TRACE(n);
    const std::string op = "div_" + std::to_string(n);
    ASSERT_EQ(RunIn(dir.Path(), {op, "c?.jpg", std::to_string(quality)}).exitStatus, 0);
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(o);
      const std::string source = dir / ("c" + std::to_string(o) + ".jpg");
      const std::string pnm = work_ / "ref.pnm", ppm = work_ / "ref.ppm", jpg = work_ / "ref.jpg";
      RunTool("djpeg -scale 1/" + std::to_string(n) + " -outfile '" + pnm + "' '" + source + "'");
      const Picture cut =
          Map(ReadPicture(pnm), RoundedQuotient(width, n), RoundedQuotient(height, n), [](int x, int y) {
            return std::pair<int, int>{x, y};
          });
      WritePicture(ppm, Upright(cut, o));
      RunTool("cjpeg -baseline -quality " + std::to_string(quality) + " -outfile '" + jpg + "' '" + ppm + "'");
      EXPECT_EQ(test::ReadFileBytes(dir / ("c" + std::to_string(o) + "~DIV_" + std::to_string(n) + ".jpg")),
                test::ReadFileBytes(jpg));
    }
  }
}

// With YesAutoOrient the box holds the upright picture: a photo stored
// sideways is fitted by its upright height. Its pixels are those of the
// same photo stored upright, fitted, within the encoder's noise (at quality
// 100); a turn the wrong way, or a box applied to the stored sides, is far
// off.
TEST_F(MetadataTest, AutoOrientFitsTheUprightPictureInTheBox) {
  Keys("YesAutoOrient=1\n");
  const int width = 90, height = 40;
  test::TempDir dir;
  for (int o = 1; o <= 8; ++o)
    test::WriteFileBytes(dir / ("c" + std::to_string(o) + ".jpg"),
                         WithSegments(test::EncodeJpeg(test::PhotoLike(width, height, 5), {.quality = 100}),
                                      {ExifSegment(MakeExif(Plan(o)).tiff)}));
  ASSERT_EQ(RunIn(dir.Path(), {"fit_30x20", "c?.jpg", "100"}).exitStatus, 0);
  // The stored picture fitted at both sizes, unturned (Orientation 1).
  ASSERT_EQ(RunIn(dir.Path(), {"fit_20x9", "c1.jpg", "100"}).exitStatus, 0);
  const std::string pnm = work_ / "out.pnm";
  const auto decoded = [&](const std::string& name) {
    RunTool("djpeg -outfile '" + pnm + "' '" + dir / name + "'");
    return ReadPicture(pnm);
  };
  const Picture plain = decoded("c1~FIT_30X20.jpg"), plainSideways = decoded("c1~FIT_20X9.jpg");
  ASSERT_EQ(plain.width, 30);
  ASSERT_EQ(plain.height, 13);  // 13.3
  for (int o = 2; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const Picture ours = decoded("c" + std::to_string(o) + "~FIT_30X20.jpg");
    const bool sideways = o >= 5;
    // Upright 40 x 90 fits 20 high: 9 x 20.
    ASSERT_EQ(ours.width, sideways ? 9 : 30);
    ASSERT_EQ(ours.height, sideways ? 20 : 13);
    const Picture expected = Upright(sideways ? plainSideways : plain, o);
    double difference = 0;
    for (std::size_t i = 0; i < ours.rgb.size(); ++i) difference += std::abs(ours.rgb[i] - expected.rgb[i]);
    EXPECT_LT(difference / static_cast<double>(ours.rgb.size()), 1.5);
  }
}

TEST_F(MetadataTest, KeysAreReadOnlyWhereWrittenAndInvalidOnesBecomeZero) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.jpg", WithSegments(Colour(), {ExifSegment(MakeExif(Plan(6)).tiff)}));
  Keys("YesKeepMetadata=maybe\nYesAutoOrient= 1 \nYesKeepFileTime=\n");
  ASSERT_EQ(RunIn(dir.Path(), {"flip_horz", "a.jpg"}).exitStatus, 0);
  const std::string ini = test::ReadFileText(program_.SettingsPath());
  EXPECT_NE(ini.find("YesKeepMetadata=0\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("YesAutoOrient=1\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("YesKeepFileTime=0\n"), std::string::npos) << ini;
  const Bytes out = test::ReadFileBytes(dir / "a~FLIP_HORZ.jpg");
  EXPECT_EQ(SegmentsOf(out).size(), 1u) << "no metadata: only the output's JFIF header";
  EXPECT_EQ(out, ReferenceJpeg(dir / "a.jpg", "flip_horz", 70, {.orientation = 6}, work_)) << "turned upright";

  Keys("");
  ASSERT_EQ(RunIn(dir.Path(), {"flip_horz", "a.jpg"}).exitStatus, 0);
  const std::string fresh = test::ReadFileText(program_.SettingsPath());
  EXPECT_EQ(fresh.find("YesKeep"), std::string::npos) << fresh;
  EXPECT_EQ(fresh.find("YesAutoOrient"), std::string::npos) << fresh;
  EXPECT_EQ(test::ReadFileBytes(dir / "a~FLIP_HORZ-1.jpg"),
            ReferenceJpeg(dir / "a.jpg", "flip_horz", 70, {.orientation = 1}, work_));
}

}  // namespace
}  // namespace plorix
