// Kept metadata end to end, through the real program: a colour profile of
// another colour space is dropped with a line, ExifTool reads the XMP
// orientation and size as the EXIF ones, every orientation of upright pixels
// says 1, and no pointer is left to a preview stored after the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "metadata/metadata_fixtures.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using metadatatest::Bytes;
using metadatatest::ExifPayload;
using metadatatest::ExifWithMakerNote;
using metadatatest::kMakerNoteAt;
using metadatatest::OlympusMakerNote;
using metadatatest::Packet;
using metadatatest::Profile;
using metadatatest::XmpPayload;

// The APP2 segments of a JPEG file, ahead of its first scan.
std::vector<Bytes> App2Segments(const Bytes& jpeg) {
  std::vector<Bytes> found;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == 0xE2)
      found.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  return found;
}

// The segments put right after the SOI marker.
Bytes WithSegments(const Bytes& jpeg, const std::vector<JpegMarker>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const JpegMarker& s : segments) {
    const std::size_t length = s.payload.size() + 2;
    out.insert(out.end(), {0xFF, s.code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// End to end: a CMYK file (four components, as libjpeg stores the inks) with
// its CMYK profile, beside a colour file with an RGB one.
TEST(IccProfile, ACmykSourcesProfileIsDroppedFromItsOutputWithALine) {
  test::Image inks{24, 16, 4, {}};
  for (int i = 0; i < inks.width * inks.height; ++i)
    inks.pixels.insert(inks.pixels.end(), {static_cast<std::uint8_t>(i * 7), 0, 255, static_cast<std::uint8_t>(i)});
  const std::vector<JpegMarker> cmykProfile = Profile("CMYK", {1, 2});
  const std::vector<JpegMarker> rgbProfile = Profile("RGB ", {1});
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "cmyk.jpg", WithSegments(test::EncodeJpeg(inks), cmykProfile));
  test::WriteFileBytes(dir / "rgb.jpg", WithSegments(test::EncodeJpeg(test::PhotoLike(24, 16)), rgbProfile));
  for (const std::string keys : {"", "YesKeepMetadata=1\n"}) {
    SCOPED_TRACE(keys);
    test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesAddOperToFileName=1\n" + keys);
    const auto r = program.Run({"flip_horz", "*.jpg"}, dir.Path());
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    const Bytes cmykOut = test::ReadFileBytes(dir / "cmyk~FLIP_HORZ.jpg");
    const Bytes rgbOut = test::ReadFileBytes(dir / "rgb~FLIP_HORZ.jpg");
    EXPECT_EQ(App2Segments(cmykOut), std::vector<Bytes>{});
    if (keys.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(App2Segments(rgbOut), std::vector<Bytes>{});
    } else {
      EXPECT_EQ(r.err, "plorix: cmyk.jpg: the colour profile (ICC) is for CMYK data, the output is RGB; removed\n");
      EXPECT_EQ(App2Segments(rgbOut), std::vector<Bytes>{rgbProfile[0].payload});
    }
    ASSERT_EQ(std::remove((dir / "cmyk~FLIP_HORZ.jpg").c_str()), 0);
    ASSERT_EQ(std::remove((dir / "rgb~FLIP_HORZ.jpg").c_str()), 0);
  }
}

// End to end, read back by ExifTool: a photo stored on its side (EXIF and
// XMP both say 6) turned upright, then turned or mirrored, says 1 in both,
// and its XMP gives the output's size.
TEST(XmpPacket, ExifToolReadsTheOutputsXmpAsItsExif) {
  const std::vector<std::uint8_t> exif{'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                       0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> xmp =
      XmpPayload(Packet("<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
                        "xmlns:exif='http://ns.adobe.com/exif/1.0/' tiff:Orientation='6'><exif:PixelXDimension>48"
                        "</exif:PixelXDimension><exif:PixelYDimension>32</exif:PixelYDimension></rdf:Description>",
                        100));
  const test::Bytes jpeg = test::EncodeJpeg(test::PhotoLike(48, 32));
  test::Bytes source(jpeg.begin(), jpeg.begin() + 2);
  for (const auto* payload : {&exif, &xmp}) {
    const std::size_t length = payload->size() + 2;
    source.insert(source.end(),
                  {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    source.insert(source.end(), payload->begin(), payload->end());
  }
  source.insert(source.end(), jpeg.begin() + 2, jpeg.end());
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "side.jpg", source);
  test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesKeepMetadata=1\nYesAutoOrient=1\n");
  // Upright, the 48 x 32 picture is 32 x 48: turned, 48 x 32 again.
  for (const auto& [op, size] : {std::pair<std::string, std::string>{"rot_90", "48\n32"}, {"flip_horz", "32\n48"}}) {
    SCOPED_TRACE(op);
    const auto r = program.Run({op, "side.jpg"}, dir.Path());
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.err, "");
    const std::string listing = dir / "tags.txt";
    const std::string output = dir / ("side~" + std::string(op == "rot_90" ? "ROT_90" : "FLIP_HORZ") + ".jpg");
    ASSERT_EQ(std::system(("exiftool -s3 -n -IFD0:Orientation -XMP-tiff:Orientation -File:ImageWidth "
                           "-File:ImageHeight -XMP-exif:ExifImageWidth -XMP-exif:ExifImageHeight '" +
                           output + "' > '" + listing + "'")
                              .c_str()),
              0);
    EXPECT_EQ(test::ReadFileText(listing), "1\n1\n" + size + "\n" + size + "\n");
  }
}

// What ExifTool prints for `arguments` (each quoted as needed by the caller).
std::string ExifTool(const std::string& arguments, const test::TempDir& dir) {
  const std::string listing = dir / "exiftool.txt";
  EXPECT_EQ(std::system(("exiftool " + arguments + " > '" + listing + "'").c_str()), 0) << arguments;
  return test::ReadFileText(listing);
}

// Sources whose orientations disagree, or that no reader takes, turned
// upright: ExifTool reads 1 in every one of the output's, and the picture
// was turned by the first EXIF one, as ExifTool takes it.
TEST(KeptOrientation, EveryOneOfAnUprightOutputSaysOne) {
  const std::string xmpTags = "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation=";
  struct Case {
    const char* name;
    std::vector<std::uint32_t> exif;  // IFD0's Orientation entries
    std::string xmp;                  // none when empty
    const char* size;                 // of the output (48 x 32 stored)
    const char* orientations;         // ExifTool's IFD0 and XMP-tiff Orientation, all of them
  };
  const Case cases[] = {
      {"twice", {6, 3}, "'8'", "32\n48\n", "1\n1\n1\n"},
      {"zero", {0}, "", "48\n32\n", "1\n"},
      {"nine", {9}, "'9'", "48\n32\n", "1\n1\n"},
      {"all_ones", {65535}, "", "48\n32\n", "1\n"},
  };
  test::Program program;
  test::TempDir dir;
  test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesKeepMetadata=1\nYesAutoOrient=1\n");
  const Bytes picture = test::EncodeJpeg(test::PhotoLike(48, 32));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    metadatatest::TiffBytes tiff(false);
    tiff.Raw(0, std::string("II*\0\x08\0\0\0", 8));
    std::vector<metadatatest::TiffBytes::Entry> entries;
    for (const std::uint32_t v : c.exif) entries.push_back({0x0112, 3, 1, v});
    tiff.Ifd(8, entries);
    std::vector<JpegMarker> segments{{0xE1, ExifPayload(tiff.bytes())}};
    if (!c.xmp.empty())
      segments.push_back({0xE1, XmpPayload(Packet("<rdf:Description rdf:about='' " + xmpTags + c.xmp + "/>", 20))});
    test::WriteFileBytes(dir / (std::string(c.name) + ".jpg"), WithSegments(picture, segments));
    const auto r = program.Run({"upright", std::string(c.name) + ".jpg"}, dir.Path());
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.err, "");
    const std::string output = dir / (std::string(c.name) + "~UPRIGHT.jpg");
    EXPECT_EQ(ExifTool("-a -s3 -n -File:ImageWidth -File:ImageHeight '" + output + "'", dir), c.size);
    EXPECT_EQ(ExifTool("-a -s3 -n -IFD0:Orientation -XMP-tiff:Orientation '" + output + "'", dir), c.orientations);
  }
}

// An Olympus photo whose preview, pointed to by its maker notes, is stored
// after the picture's end: the output, which carries no such bytes, points
// nowhere, as a copy of the source whose preview ExifTool deleted.
TEST(MakerNotePreview, NoPointerIsLeftToAPreviewAfterThePicture) {
  const Bytes picture = test::EncodeJpeg(test::PhotoLike(48, 32));
  const Bytes preview = test::EncodeJpeg(test::PhotoLike(24, 16));
  const auto length = static_cast<std::uint32_t>(preview.size());
  const auto source = [&](std::uint32_t start) {
    return WithSegments(picture,
                        {{0xE1, ExifPayload(ExifWithMakerNote(OlympusMakerNote({.start = start, .length = length})))}});
  };
  // The note's offsets count from its first byte: after SOI, the segment's
  // marker and length, and "Exif\0\0".
  Bytes olympus = source(static_cast<std::uint32_t>(source(0).size() - (2 + 4 + 6 + kMakerNoteAt)));
  olympus.insert(olympus.end(), preview.begin(), preview.end());
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "P1010001.jpg", olympus);
  test::WriteFileBytes(dir / "deleted.jpg", olympus);
  ASSERT_EQ(ExifTool("-b -PreviewImage '" + (dir / "P1010001.jpg") + "'", dir),
            std::string(preview.begin(), preview.end()))
      << "ExifTool finds the source's preview";
  ExifTool("-q -overwrite_original -PreviewImage= '" + (dir / "deleted.jpg") + "'", dir);
  const std::string deleted = ExifTool("-validate -warning -a -s3 '" + (dir / "deleted.jpg") + "'", dir);
  for (const std::string keys : {"", "YesKeepMetadata=1\n"}) {
    SCOPED_TRACE(keys);
    test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesAddOperToFileName=1\n" + keys);
    // The same size: the old pointer would lead into the output's picture.
    const auto r = program.Run({"flip_horz", "P1010001.jpg"}, dir.Path());
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    const std::string output = dir / "P1010001~FLIP_HORZ.jpg";
    EXPECT_EQ(ExifTool("-b -PreviewImage '" + output + "'", dir), "");
    if (keys.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err,
                "plorix: P1010001.jpg: the maker notes' preview image lies after the picture's end, which is not "
                "carried; its pointer cleared\n");
      EXPECT_EQ(ExifTool("-validate -warning -a -s3 '" + output + "'", dir), deleted);
      EXPECT_EQ(ExifTool("-s3 -n -PreviewImageValid -PreviewImageLength '" + output + "'", dir), "0\n0\n");
    }
    ASSERT_EQ(std::remove(output.c_str()), 0);
  }
}

}  // namespace
}  // namespace plorix
