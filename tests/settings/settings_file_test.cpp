/*
 * Starts runs on plorix.ini files in temporary folders and checks both the settings handed back
 * and the text left on disk. A test writes a starting file or leaves it absent, calls
 * PrepareSettings, and then compares the returned values, single keys or the whole file.
 * PrepareSettings comes first because it creates the file and its fixed sections; RecordRequest,
 * RecordStart and RecordFinish then fill in [OPERATION_LAST]. The tests share nothing but the
 * helper below, since each run gets its own folder.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include <regex>
#include <string>

#include "driver/operations.h"
#include "runtime/clock_locale.h"
#include "runtime/exceptions.h"
#include "support/models/ini_file.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

// Opens the file anew on each call, so it sees what is on disk at that moment. The default differs
// from an empty string, so a key that is absent cannot pass for one stored empty.
std::string Value(const std::string& path, const std::string& section, const std::string& key) {
  return TIniFile(path).ReadString(section, key, "<missing>");
}

TEST(PrepareSettings, RepairsTheQualityAndWritesItBack) {
  struct Case {
    std::string stored;
    int used;
    std::string after;
  };
  // The accepted range is 5 to 100: 4 and 101 fall just outside and become 70. Hexadecimal input
  // is accepted but written back in decimal, so $50 (5 * 16) ends as 80.
  const Case cases[] = {
      {"4", 70, "70"},
      {"101", 70, "70"},
      {"-5", 70, "70"},
      {"abc", 70, "70"},
      {"", 70, "70"},
      {"5", 5, "5"},
      {"100", 100, "100"},
      {"0x50", 80, "80"},
      {"$50", 80, "80"},
      {" 85 ", 85, "85"},
      // Quotes keep the blanks inside: a trailing one spoils the number.
      {"\"80 \"", 70, "70"},
      {"\" 80\"", 80, "80"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "plorix.ini";
    WriteFileText(path, "[JPG]\r\nCompressionQuality=" + c.stored + "\r\n");
    EXPECT_EQ(PrepareSettings(path, OperationHelpTexts()).quality, c.used) << c.stored;
    EXPECT_EQ(Value(path, "JPG", "CompressionQuality"), c.after) << c.stored;
  }
}

TEST(PrepareSettings, ReadsBooleansAsIntegersAndWritesThemBack) {
  struct Case {
    std::string add, overwrite;
    bool addUsed, overwriteUsed;
    std::string addAfter, overwriteAfter;
  };
  // A number other than 0 means true and is stored as 1, so 2, -1 and $1 all end as "1". Text that
  // is no number gives the key's own default, which is true for YesAddOperToFileName and false for
  // YesOverwrite; that is why "yes" turns the first on and leaves the second off.
  const Case cases[] = {
      {"1", "0", true, false, "1", "0"},  {"yes", "2", true, true, "1", "1"}, {"0", "yes", false, false, "0", "0"},
      {"-1", "$1", true, true, "1", "1"}, {"", "", true, false, "1", "0"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "plorix.ini";
    WriteFileText(path, "[SAVE]\r\nYesAddOperToFileName=" + c.add + "\r\nYesOverwrite=" + c.overwrite + "\r\n");
    const RunSettings s = PrepareSettings(path, OperationHelpTexts());
    EXPECT_EQ(s.addOperationToName, c.addUsed) << c.add;
    EXPECT_EQ(s.overwrite, c.overwriteUsed) << c.overwrite;
    EXPECT_EQ(Value(path, "SAVE", "YesAddOperToFileName"), c.addAfter) << c.add;
    EXPECT_EQ(Value(path, "SAVE", "YesOverwrite"), c.overwriteAfter) << c.overwrite;
  }
}

// The values the run cannot take as written are named, with what the run
// takes instead; reading them for that adds nothing to the file.
TEST(PrepareSettings, NamesTheValuesItCannotTakeAsWritten) {
  struct Case {
    std::string file;
    std::string noted;  // "key=written>used,yesNo,number" per value, "; " between
  };
  // The number flag separates 101, a number out of range, from abc, which is none. Values that can
  // be read, such as $50, 2 or -1, are not noted even though the file gets them back in another
  // spelling.
  const Case cases[] = {
      {"[JPG]\r\nCompressionQuality=abc\r\n", "CompressionQuality=abc>70,0,0"},
      {"[JPG]\r\nCompressionQuality=101\r\n", "CompressionQuality=101>70,0,1"},
      {"[JPG]\r\nCompressionQuality=$50\r\n[SAVE]\r\nYesOverwrite=2\r\nYesAddOperToFileName=-1\r\n", ""},
      {"[SAVE]\r\nYesAddOperToFileName=yes\r\nYesOverwrite=no\r\n",
       "YesAddOperToFileName=yes>1,1,0; YesOverwrite=no>0,1,0"},
      {"[SAVE]\r\nYesAutoOrient=on\r\nYesKeepFileTime=1\r\n", "YesAutoOrient=on>0,1,0"},
      {"[SAVE]\r\nYesLossless=on\r\n", "YesLossless=on>0,1,0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "plorix.ini";
    // An empty case leaves no file at all, so the run starts by creating one.
    if (!c.file.empty()) WriteFileText(path, c.file);
    std::vector<UnreadValue> unread;
    PrepareSettings(path, OperationHelpTexts(), &unread);
    // Joined in the order reported, so the expected text also fixes the order of the notes.
    std::string noted;
    for (const UnreadValue& v : unread) {
      if (!noted.empty()) noted += "; ";
      noted += v.key + "=" + v.written + ">" + std::to_string(v.used) + "," + (v.yesNo ? "1" : "0") + "," +
               (v.number ? "1" : "0");
    }
    EXPECT_EQ(noted, c.noted) << c.file;
    const std::string after = ReadFileText(path);
    if (c.file.find("YesAutoOrient") == std::string::npos) {
      EXPECT_EQ(after.find("YesAutoOrient"), std::string::npos) << after;
    }
    // No case writes this key, so the check needs no condition, unlike those around it.
    EXPECT_EQ(after.find("YesKeepMetadata"), std::string::npos) << after;
    for (const OptInKey& key : OptInKeys()) {
      if (c.file.find(key.key) == std::string::npos) {
        EXPECT_EQ(after.find(key.key), std::string::npos) << after;
      }
    }
  }
}

TEST(PrepareSettings, RestoresFixedTextsAndKeepsWhatTheUserAdded) {
  TempDir dir;
  const std::string path = dir / "plorix.ini";
  // A complete run first, so that the last run's record holds text for the second start to empty.
  PrepareSettings(path, OperationHelpTexts());
  RecordRequest(path, "ROT_90", "*.jpg");
  RecordStart(path);
  RecordFinish(path);
  std::string text = ReadFileText(path);
  const std::string fresh = text;
  // Changes the first match only. The ASSERT leaves just this lambda: a missing text fails the
  // test, but the lines after the call still run.
  auto replace = [&text](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("EXE=plorix.exe\r\n", "EXE=other.exe\r\nMyKey = my value \r\n");
  replace("to_BMP=JPG -> BMP", "to_BMP=edited");
  // Bare line feeds, a line without "=" and a comment must all come through byte for byte.
  replace("[JPG]\r\n", "[MINE]\n  odd line without equals\n;comment=x\n\n[JPG]\r\n");
  WriteFileText(path, text);

  PrepareSettings(path, OperationHelpTexts());
  // Built from the untouched copy, so the edits to EXE and to_BMP must be gone while the added key
  // and section stay where they were put.
  std::string expected = fresh;
  const std::string user = "MyKey = my value \r\n";
  expected.insert(expected.find("Version="), user);
  expected.insert(expected.find("[JPG]"), "[MINE]\n  odd line without equals\n;comment=x\n\n");
  // The last run's record is emptied again.
  expected = std::regex_replace(expected, std::regex("(Start|Finish|Operation|Mask)=[^\r]*"), "$1=");
  EXPECT_EQ(ReadFileText(path), expected);
}

TEST(PrepareSettings, ALaterSectionOfTheSameNameIsNeitherReadNorWritten) {
  TempDir fresh;
  PrepareSettings(fresh / "plorix.ini", OperationHelpTexts());
  const std::string created = ReadFileText(fresh / "plorix.ini");
  // In a new file the fixed sections stand before [JPG]; here they are missing and get appended at
  // the end instead.
  const std::string fixedSections = created.substr(0, created.find("[JPG]"));

  TempDir dir;
  const std::string path = dir / "plorix.ini";
  const std::string later = "[JPG]\r\nCompressionQuality=90\r\n[SAVE]\r\nYesOverwrite=1\r\n";
  WriteFileText(path, "[JPG]\r\nCompressionQuality=85\r\n[SAVE]\r\nYesAddOperToFileName=0\r\n" + later);
  const RunSettings s = PrepareSettings(path, OperationHelpTexts());
  EXPECT_EQ(s.quality, 85);
  EXPECT_FALSE(s.addOperationToName);
  EXPECT_FALSE(s.overwrite) << "YesOverwrite stands only in the second [SAVE]";
  // The missing YesOverwrite goes at the end of the first [SAVE], with its default 0, and the
  // later sections stay as they were.
  const std::string expected =
      "[JPG]\r\nCompressionQuality=85\r\n[SAVE]\r\nYesAddOperToFileName=0\r\nYesOverwrite=0\r\n" + later +
      fixedSections;
  EXPECT_EQ(ReadFileText(path), expected);
  // A second start must find nothing left to change.
  EXPECT_FALSE(PrepareSettings(path, OperationHelpTexts()).overwrite);
  EXPECT_EQ(ReadFileText(path), expected);
}

TEST(PrepareSettings, ASettingsFileThatCannotBeWrittenEndsTheRunAtTheFirstWrite) {
  TempDir dir;
  const std::string path = dir / "plorix.ini";
  WriteFileText(path, "[JPG]\r\nCompressionQuality=90\r\n");
  // Only the file is read-only; the folder still accepts new files, unlike in the next test. The
  // account running this must be one that permission bits bind.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  try {
    PrepareSettings(path, OperationHelpTexts());
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "Unable to write to " + path);
  }
  EXPECT_EQ(ReadFileText(path), "[JPG]\r\nCompressionQuality=90\r\n");
}

TEST(PrepareSettings, AFolderThatCannotBeWrittenStillGivesTheStoredValues) {
  TempDir dir;
  const std::string path = dir / "plorix.ini";
  const std::string stored = "[JPG]\r\nCompressionQuality=4\r\n[SAVE]\r\nYesAddOperToFileName=0\r\nYesOverwrite=1\r\n";
  WriteFileText(path, stored);
  // A directory already holding this name keeps a file from being created under it.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "~!789.~~~"));  // the probe fails
  const RunSettings s = PrepareSettings(path, OperationHelpTexts());
  // The stored 4 is still replaced for the run, but the file keeps it, as the last check shows.
  EXPECT_EQ(s.quality, 70);
  EXPECT_FALSE(s.addOperationToName);
  EXPECT_TRUE(s.overwrite);
  RecordRequest(path, "X", "Y");
  RecordStart(path);
  EXPECT_EQ(ReadFileText(path), stored);
}

TEST(RunRecord, RequestStartAndFinish) {
  TempDir dir;
  const std::string path = dir / "plorix.ini";
  PrepareSettings(path, OperationHelpTexts());
  RecordRequest(path, "FOO", "  *.jpg  ");
  EXPECT_EQ(Value(path, "OPERATION_LAST", "Operation"), "FOO");
  EXPECT_EQ(Value(path, "OPERATION_LAST", "Mask"), "*.jpg");
  // Empty rather than "<missing>": the key exists before RecordStart fills it.
  EXPECT_EQ(Value(path, "OPERATION_LAST", "Start"), "");
  // The current time after the user's conventions (the fallback in the C
  // locale of the POSIX test run), read before and after each record in
  // case a second turns over meanwhile.
  const std::string beforeStart = NowText();
  RecordStart(path);
  // Serves twice, as the latest time Start can hold and the earliest for Finish.
  const std::string afterStart = NowText();
  RecordFinish(path);
  const std::string afterFinish = NowText();
  const std::string start = Value(path, "OPERATION_LAST", "Start");
  const std::string finish = Value(path, "OPERATION_LAST", "Finish");
  EXPECT_TRUE(start == beforeStart || start == afterStart) << start;
  EXPECT_TRUE(finish == afterStart || finish == afterFinish) << finish;
  // Without this, an empty NowText would match an empty Start and the checks above would pass.
  EXPECT_FALSE(start.empty());
}

}  // namespace
}  // namespace plorix
