// Key lines of plorix.ini that no read reaches: which value counts stays as
// it always was (the first section of a name, the first line of a key in
// it); each other line of a user's key is named, with the line it stands on
// in the file as the run leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/operations.h"
#include "settings/settings_file.h"
#include "support/test_support.h"
#include "text/ascii.h"

namespace plorix {
namespace {

const char* PlaceName(StrayKey::Place place) {
  switch (place) {
    case StrayKey::Place::Repeated: return "repeated";
    case StrayKey::Place::LaterSection: return "later";
    case StrayKey::Place::OtherSection: return "other";
    case StrayKey::Place::NoSection: return "none";
  }
  return "?";
}

// "key=written@line:place[section],counted" per stray line, "; " between.
std::string Described(const std::vector<StrayKey>& stray) {
  std::string text;
  for (const StrayKey& key : stray) {
    if (!text.empty()) text += "; ";
    text += key.key + "=" + key.written + "@" + std::to_string(key.line) + ":" + PlaceName(key.place) + "[" +
            key.section + "]>" + key.home + "," + (key.counted ? key.countedValue : "-");
  }
  return text;
}

TEST(StrayKeys, EveryLineOfAUsersKeyThatIsNotReadIsNamedAndTheFirstStillCounts) {
  struct Case {
    const char* what;
    std::string file;
    std::string stray;
    bool overwrite;  // what the run takes
    bool smooth;
  };
  const Case cases[] = {
      {"all in place, a comment and another program's key",
       "[JPG]\r\nCompressionQuality=90\r\n[SAVE]\r\nYesOverwrite=1\r\n;YesLossless=1\r\nYesSmoothDownscale=1\r\n"
       "[Other]\r\nKey=YesOverwrite\r\n",
       "", true, true},
      // The README's old way to add a key: a section appended. The run adds
      // YesAddOperToFileName to the first [SAVE], so the line moves down.
      {"a second [SAVE]", "[SAVE]\r\nYesOverwrite=0\r\n[SAVE]\nYesSmoothDownscale=1\n",
       "YesSmoothDownscale=1@5:later[SAVE]>SAVE,-", false, false},
      {"a key appended after its own first line",
       "[SAVE]\r\nYesOverwrite=0\r\nYesAddOperToFileName=1\r\nYesOverwrite=1\n",
       "YesOverwrite=1@4:repeated[SAVE]>SAVE,0", false, false},
      {"letter case aside, in a later section whose first holds the key the run wrote",
       "[SAVE]\r\nYesLossless=1\r\n[save]\r\nyesoverwrite=1\r\n", "YesOverwrite=1@6:later[save]>SAVE,0", false, false},
      {"a section plorix does not know, and a key before any section",
       "YesKeepMetadata=1\r\n[Options]\r\nYesSmoothDownscale = \"1\" \r\nOther=1\r\n",
       "YesKeepMetadata=1@1:none[]>SAVE,-; YesSmoothDownscale=1@3:other[Options]>SAVE,-", false, false},
      {"the quality in [SAVE]: the [JPG] the run writes holds it", "[SAVE]\r\nCompressionQuality=90\r\n",
       "CompressionQuality=90@2:other[SAVE]>JPG,70", false, false},
      {"a key of [SAVE] in another section of the program's own", "[OPERATION_LAST]\r\nYesOverwrite=1\r\n",
       "YesOverwrite=1@2:other[OPERATION_LAST]>SAVE,0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string path = dir / "plorix.ini";
    test::WriteFileText(path, c.file);
    std::vector<StrayKey> stray;
    const RunSettings run = PrepareSettings(path, OperationHelpTexts(), nullptr, &stray);
    EXPECT_EQ(Described(stray), c.stray);
    EXPECT_EQ(run.overwrite, c.overwrite);
    EXPECT_EQ(run.smoothDownscale, c.smooth);
    // The line numbers are those of the file as the run left it.
    const std::string after = test::ReadFileText(path);
    for (const StrayKey& key : stray) {
      std::size_t at = 0;
      for (std::size_t n = 1; n < key.line; ++n) at = after.find('\n', at) + 1;
      EXPECT_TRUE(SameTextAscii(after.substr(at, key.key.size()), key.key))
          << key.key << " on line " << key.line << " of\n"
          << after;
    }
  }
}

}  // namespace
}  // namespace plorix
