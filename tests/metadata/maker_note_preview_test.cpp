// A preview the maker notes point to outside the EXIF block (Olympus keeps
// one after the picture's end) is not carried: its pointer is cleared, and
// said. A preview inside the block, and any other maker note, are left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/keep_metadata.h"
#include "metadata_fixtures.h"

namespace plorix {
namespace {

using metadatatest::Bytes;
using metadatatest::ExifPayload;
using metadatatest::ExifWithMakerNote;
using metadatatest::Facts;
using metadatatest::kMakerNoteAt;
using metadatatest::OlympusMakerNote;
using metadatatest::OlympusNote;

// The block's EXIF segment after an output's edit, and what was said.
std::pair<Bytes, std::vector<std::string>> Edited(const Bytes& tiff) {
  std::vector<JpegMarker> segments{{0xE1, ExifPayload(tiff)}};
  FileNotes notes;
  EditForOutput(segments, Facts({PictureTurn::MirrorLeftRight()}, false, 48, 32, 70), "a.jpg", notes);
  return {segments[0].payload, std::move(notes).Lines()};
}

constexpr const char* kCleared =
    "plorix: a.jpg: the maker notes' preview image lies after the picture's end, which is not carried; its pointer "
    "cleared";

TEST(MakerNotePreview, APointerPastTheBlockIsClearedAsExifToolClearsIt) {
  struct Case {
    const char* what;
    OlympusNote note;
  };
  // The block ends 200 bytes or so after the note's start: 60 KB on, as the
  // cameras store it after the picture, or starting inside and running out.
  const Case cases[] = {
      {"OLYMPUS, little-endian", {.start = 60000, .length = 59000}},
      {"OLYMPUS, big-endian", {.bigEndian = true, .start = 60000, .length = 59000}},
      {"OM SYSTEM", {.omSystem = true, .start = 60000, .length = 59000}},
      {"settings stored as the tag's data", {.settingsAsData = true, .start = 60000, .length = 59000}},
      {"starting inside, running out", {.start = 20, .length = 59000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [payload, said] = Edited(ExifWithMakerNote(OlympusMakerNote(c.note)));
    OlympusNote cleared = c.note;
    cleared.valid = cleared.start = cleared.length = 0;
    EXPECT_EQ(payload, ExifPayload(ExifWithMakerNote(OlympusMakerNote(cleared)))) << "nothing else changed";
    EXPECT_EQ(said, std::vector<std::string>{kCleared});
  }
}

TEST(MakerNotePreview, APreviewInsideTheBlockAndOtherNotesAreLeft) {
  const Bytes preview(300, 0xD8);
  // The note's IFDs end 12 + 30 + 54 bytes in; the preview follows them.
  const OlympusNote inside{.start = 12 + 30 + 54, .length = 300};
  const OlympusNote outside{.start = 60000, .length = 59000};
  Bytes renamed = OlympusMakerNote(outside);
  renamed[6] = 'Z';  // "OLYMPUZ": another maker's note, whatever its layout
  Bytes settingsOutside = OlympusMakerNote(outside);
  settingsOutside[12 + 2 + 12 + 8] = 0xF0;  // CameraSettings named past the block
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"inside the block", OlympusMakerNote(inside, preview)},
      {"no preview", OlympusMakerNote({.valid = 0, .start = 60000, .length = 0})},
      {"another maker's note", renamed},
      {"settings past the block", settingsOutside},
  };
  for (const auto& [what, note] : cases) {
    SCOPED_TRACE(what);
    const Bytes tiff = ExifWithMakerNote(note);
    const auto [payload, said] = Edited(tiff);
    EXPECT_EQ(payload, ExifPayload(tiff));
    EXPECT_EQ(said, std::vector<std::string>{});
  }
  // The fixture's offsets are those the cameras write: the preview inside
  // starts right after the settings' IFD.
  const Bytes tiff = ExifWithMakerNote(OlympusMakerNote(inside, preview));
  EXPECT_EQ(Bytes(tiff.begin() + static_cast<std::ptrdiff_t>(kMakerNoteAt + inside.start), tiff.end()), preview);
}

}  // namespace
}  // namespace plorix
