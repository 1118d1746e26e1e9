// The location left out end to end, through the real program and read back
// by ExifTool: a photo whose EXIF and XMP both hold its position and place
// names, as ExifTool itself writes them, beside Olympus maker notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/metadata_fixtures.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using metadatatest::Bytes;
using metadatatest::ExifPayload;
using metadatatest::ExifWithMakerNote;
using metadatatest::OlympusMakerNote;

// Sends the command's standard output to listing.txt in `dir` and returns that file's text. Each
// call overwrites the same file, so only the returned string keeps an earlier result. A non-zero
// exit status fails the test but does not stop it.
std::string ShellOutput(const std::string& command, const test::TempDir& dir) {
  const std::string listing = dir / "listing.txt";
  EXPECT_EQ(std::system((command + " > '" + listing + "'").c_str()), 0) << command;
  return test::ReadFileText(listing);
}

// ExifTool's tags of `file`, one a line with its group, but the file's own
// (name, size, dates) and those it computes from others.
std::vector<std::string> ExifToolTags(const std::string& file, const test::TempDir& dir) {
  // -G1 prints the specific group, such as XMP-exif, which IsLocation matches on; -a keeps
  // duplicates and -u unknown tags, so a loss among those shows too.
  std::istringstream lines(ShellOutput("exiftool -a -u -G1 -s -n '" + file + "'", dir));
  std::vector<std::string> tags;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[System]", 0) != 0 && line.rfind("[File]", 0) != 0 && line.rfind("[ExifTool]", 0) != 0 &&
        line.rfind("[Composite]", 0) != 0)
      tags.push_back(line);
  return tags;
}

// The prefixes include ExifTool's padding: the tag name starts at the same column for each group,
// so [XMP-exif] is followed by six spaces and [XMP-iptcCore] by two. The space after City, State,
// Country and Location ends the name there.
bool IsLocation(const std::string& line) {
  for (const char* start : {"[GPS]", "[XMP-exif]      GPS", "[XMP-photoshop] City ", "[XMP-photoshop] State ",
                            "[XMP-photoshop] Country ", "[XMP-iptcCore]  Location "})
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

TEST(DropLocation, ExifToolFindsNoLocationAndEveryOtherTagAsWithTheKeyAlone) {
  test::Program program;
  test::TempDir dir;
  const Bytes picture = test::EncodeJpeg(test::PhotoLike(48, 32));
  const Bytes exif = ExifPayload(ExifWithMakerNote(OlympusMakerNote({})));
  Bytes source(picture.begin(), picture.begin() + 2);
  // A JPEG segment's length counts its own two bytes but not the marker, and is written high byte
  // first.
  const std::size_t length = exif.size() + 2;
  source.insert(source.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  source.insert(source.end(), exif.begin(), exif.end());
  source.insert(source.end(), picture.begin() + 2, picture.end());
  test::WriteFileBytes(dir / "trip.jpg", source);
  ShellOutput(
      "exiftool -q -overwrite_original -Artist=Me -GPSLatitude=48.8606 -GPSLatitudeRef=N -GPSLongitude=2.3376 "
      "-GPSLongitudeRef=E -GPSAltitude=35 -XMP-exif:GPSLatitude=48.8606 -XMP-exif:GPSLongitude=2.3376 "
      "-XMP-photoshop:City=Paris -XMP-photoshop:State=Ile-de-France -XMP-photoshop:Country=France "
      "-XMP-iptcCore:Location=Louvre -XMP-dc:Title=Pyramid '" +
          (dir / "trip.jpg") + "'",
      dir);

  std::vector<std::vector<std::string>> listed;
  std::vector<std::string> warnings;
  for (const std::string keys : {"", "YesDropLocation=1\n"}) {
    SCOPED_TRACE(keys);
    test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesKeepMetadata=1\n" + keys);
    const auto r = program.Run({"rot_90", "trip.jpg"}, dir.Path());
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.err, "");
    const std::string output = dir / (keys.empty() ? "kept.jpg" : "dropped.jpg");
    // Both runs write the same output name, so the first result is moved away before the second
    // run.
    ASSERT_EQ(std::rename((dir / "trip~ROT_90.jpg").c_str(), output.c_str()), 0);
    listed.push_back(ExifToolTags(output, dir));
    warnings.push_back(ShellOutput("exiftool -validate -warning -a -s3 '" + output + "'", dir));
    if (!keys.empty()) {
      const Bytes bytes = test::ReadFileBytes(output);
      const std::string text(bytes.begin(), bytes.end());
      // "48,51" is how XMP begins this latitude, in degrees and minutes: 0.8606 * 60 = 51.6. The
      // raw bytes also show text that is still in the file though no tag leads to it.
      for (const char* name : {"Paris", "Ile-de-France", "Louvre", "48.8606", "48,51"})
        EXPECT_EQ(text.find(name), std::string::npos) << name;
    }
  }
  // Of the twelve location lines counted below, the command set five in the GPS group and six in
  // XMP; the twelfth is the GPSVersionID that ExifTool adds itself.
  const std::vector<std::string>& kept = listed[0];
  const std::vector<std::string>& dropped = listed[1];
  // The fixture holds what is to go, and the maker notes that are to stay.
  ASSERT_EQ(std::count_if(kept.begin(), kept.end(), IsLocation), 12) << ::testing::PrintToString(kept);
  ASSERT_TRUE(std::any_of(kept.begin(), kept.end(), [](const std::string& l) { return l.rfind("[Olympus", 0) == 0; }));
  std::vector<std::string> expected;
  for (const std::string& line : kept)
    if (!IsLocation(line)) expected.push_back(line);
  EXPECT_EQ(dropped, expected);
  // The warnings need not be absent, only the same in both runs: leaving out the location must not
  // add one.
  EXPECT_EQ(warnings[1], warnings[0]);
}

}  // namespace
}  // namespace plorix
