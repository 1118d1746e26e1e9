// A setting the user wrote where plorix does not read it is said on
// standard error; the run takes, writes and prints what it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/command_line_notes.h"
#include "driver_test_util.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::Program;

// The number of the line of `text` that `line` is, the last one that is.
std::size_t LineNumberOf(const std::string& text, const std::string& line) {
  std::size_t number = 0, found = 0, at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    ++number;
    std::string current = text.substr(at, end - at);
    if (!current.empty() && current.back() == '\r') current.pop_back();
    if (current == line) found = number;
    at = end + 1;
  }
  return found;
}

// The two ways a photographer added a key by appending to the file plorix
// wrote: a section of its own, and a line after the file's own value.
TEST(SettingsNotes, AKeyAppendedWhereItIsNotReadIsNamedAndChangesNothingElse) {
  struct Case {
    const char* what;
    std::string appended;
    std::string notReadLine;  // the appended line that is not read
    std::string note;         // after "plorix: in plorix.ini, <line> on line N is not read: "
  };
  const Case cases[] = {
      {"a second [SAVE]", "[SAVE]\nYesSmoothDownscale=1\n", "YesSmoothDownscale=1",
       "it stands in a later [SAVE] section, and only the first is read; move it into the first [SAVE]"},
      {"a repeated key", "YesOverwrite=1\n", "YesOverwrite=1",
       "the YesOverwrite=0 above it in [SAVE] counts; change that line and delete this one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    test::TempDir photos;
    test::WriteFileBytes(photos / "a.jpg", drivertest::Photo(48, 32));
    test::WriteFileBytes(photos / "a~DIV_2.jpg", drivertest::Photo(24, 16));
    ASSERT_EQ(p.Run({}).exitStatus, 0);  // the file as plorix writes it
    const std::string written = test::ReadFileText(p.SettingsPath());
    test::WriteFileText(p.SettingsPath(), written + c.appended);

    const Program::Result r = p.Run({"div_2", "a.jpg"}, photos.Path());
    EXPECT_EQ(r.exitStatus, 0);
    // The first value counts: no overwrite, and the nearest pixel.
    EXPECT_EQ(r.out, drivertest::Console({"a~DIV_2-1.jpg  -> Ok"}));
    const std::string after = test::ReadFileText(p.SettingsPath());
    const std::size_t line = LineNumberOf(after, c.notReadLine);
    ASSERT_GT(line, 0u) << after;
    EXPECT_EQ(r.err, "plorix: in plorix.ini, " + c.notReadLine + " on line " + std::to_string(line) +
                         " is not read: " + c.note + "\n");
    // What the user appended stays as written.
    EXPECT_EQ(after.substr(after.size() - c.appended.size()), c.appended);

    Program plain;
    test::TempDir alone;
    test::WriteFileBytes(alone / "a.jpg", drivertest::Photo(48, 32));
    ASSERT_EQ(plain.Run({"div_2", "a.jpg"}, alone.Path()).exitStatus, 0);
    EXPECT_EQ(test::ReadFileBytes(photos / "a~DIV_2-1.jpg"), test::ReadFileBytes(alone / "a~DIV_2.jpg"));
  }
}

// Each place says where to write the key instead; a value is shown as any
// text of the file is, control characters spelled out.
TEST(SettingsNotes, EachPlaceSaysWhereTheKeyGoes) {
  using Place = StrayKey::Place;
  const std::vector<StrayKey> stray{
      {"YesLossless", "1", 3, "Options", "SAVE", Place::OtherSection, false, ""},
      {"CompressionQuality", "90", 9, "SAVE", "JPG", Place::OtherSection, true, "70"},
      {"YesOverwrite", "1\x1b", 1, "", "SAVE", Place::NoSection, false, ""},
      {"YesOverwrite", "1", 20, "save", "SAVE", Place::LaterSection, true, "0"},
  };
  const std::vector<std::string> expected{
      "plorix: in plorix.ini, YesLossless=1 on line 3 is not read: it stands in [Options], and plorix reads it only "
      "in [SAVE]; move it into [SAVE]",
      "plorix: in plorix.ini, CompressionQuality=90 on line 9 is not read: it stands in [SAVE], and plorix reads it "
      "only in [JPG]; [JPG] holds CompressionQuality=70: change that line and delete this one",
      "plorix: in plorix.ini, YesOverwrite=1\\x1b on line 1 is not read: it stands before any section, and plorix "
      "reads it only in [SAVE]; move it into [SAVE]",
      "plorix: in plorix.ini, YesOverwrite=1 on line 20 is not read: it stands in a later [save] section, and only "
      "the first is read; the first [SAVE] holds YesOverwrite=0: change that line and delete this one",
  };
  EXPECT_EQ(StrayKeyNotes(stray), expected);
}

}  // namespace
}  // namespace plorix
