/*
 * Drives TIniFile against real files in a temporary folder, comparing the whole file after writes
 * and the returned values after reads. Each write reaches the disk at once and each call sees the
 * file as it then is, so a test can replace the file between two calls on one object. Reads that
 * find nothing usable return the caller's default, while a write that cannot be made raises
 * Exception.
 */
#include "runtime/profile_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include <string>
#include <vector>

#include "runtime/exceptions.h"
#include "support/models/ini_file.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

TEST(ProfileFile, WritesCreateFileSectionAndKeyWithCrLf) {
  TempDir dir;
  TIniFile ini(dir / "s.ini");
  ini.WriteString("ABOUT", "About", "x y");
  ini.WriteString("ABOUT", "EXE", "");
  ini.WriteInteger("JPG", "CompressionQuality", -5);
  ini.WriteBool("SAVE", "YesOverwrite", true);
  ini.WriteBool("SAVE", "YesAdd", false);
  // Sections and keys stand in the order of their first write. An empty value still gets its line,
  // and booleans are stored as 1 and 0.
  EXPECT_EQ(ReadFileText(dir / "s.ini"),
            "[ABOUT]\r\nAbout=x y\r\nEXE=\r\n[JPG]\r\nCompressionQuality=-5\r\n"
            "[SAVE]\r\nYesOverwrite=1\r\nYesAdd=0\r\n");
  // No helper file may stay beside the settings file after a write.
  EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"s.ini"});
}

TEST(ProfileFile, WritesChangeNothingButTheValue) {
  TempDir dir;
  const std::string path = dir / "s.ini";
  const std::string before =
      "; my notes\n"
      "[jpg]\n"
      "  compressionquality = 4 \n"
      "Extra=kept\n"
      "\n"
      "[Mine]\r\n"
      "a=b\r\n"
      "[JPG]\r\n"
      "CompressionQuality=99\r\n";
  WriteFileText(path, before);
  TIniFile ini(path);
  // The key is found in either letter case. Everything up to the equals sign and the line's own LF
  // stay, while the blanks around the old value go with it.
  ini.WriteInteger("JPG", "CompressionQuality", 70);  // first occurrence, in place
  // The new line goes in before the blank line that closes the section, and it ends in CR LF
  // although its neighbours end in LF.
  ini.WriteString("JPG", "New", "n");                 // after the last key of the first [JPG]
  ini.WriteString("Mine", "b", "c");
  ini.WriteString("SAVE", "YesOverwrite", "0");  // new section at the end
  EXPECT_EQ(ReadFileText(path),
            "; my notes\n"
            "[jpg]\n"
            "  compressionquality =70\n"
            "Extra=kept\n"
            "New=n\r\n"
            "\n"
            "[Mine]\r\n"
            "a=b\r\n"
            "b=c\r\n"
            "[JPG]\r\n"
            "CompressionQuality=99\r\n"
            "[SAVE]\r\n"
            "YesOverwrite=0\r\n");
}

TEST(ProfileFile, OnlyTheFirstSectionOfANameIsSearchedAndWritten) {
  TempDir dir;
  const std::string path = dir / "s.ini";
  const std::string later = "[a]\r\nOnlyLater=2\r\nBoth=later\r\n[B]\r\nx=1\r\n";
  WriteFileText(path, "[A]\r\nBoth=first\r\n[B]\r\n" + later);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("A", "Both", "?"), "first");
  EXPECT_EQ(ini.ReadString("A", "OnlyLater", "?"), "?");
  EXPECT_EQ(ini.ReadInteger("A", "OnlyLater", 7), 7);
  // The second section of this name already has OnlyLater, but the write looks no further than the
  // first. It therefore adds a line there, and the text in "later" must stay byte for byte.
  ini.WriteString("A", "OnlyLater", "new");
  ini.WriteString("A", "Both", "changed");
  EXPECT_EQ(ReadFileText(path), "[A]\r\nBoth=changed\r\nOnlyLater=new\r\n[B]\r\n" + later);
  EXPECT_EQ(ini.ReadString("A", "OnlyLater", "?"), "new");
}

TEST(ProfileFile, AFileWithoutFinalLineEndStaysReadable) {
  TempDir dir;
  const std::string path = dir / "s.ini";
  WriteFileText(path, "[A]\nk=v");
  TIniFile ini(path);
  // The unfinished line k=v has to be closed before anything is appended, or the file would hold
  // k=vk2=w. It is closed with CR LF even though the file's other line ends in LF.
  ini.WriteString("A", "k2", "w");
  ini.WriteString("B", "k", "x");
  EXPECT_EQ(ReadFileText(path), "[A]\nk=v\r\nk2=w\r\n[B]\r\nk=x\r\n");
  EXPECT_EQ(ini.ReadString("A", "k", "?"), "v");

  // A last line cut after its CR: appending completes the CR LF instead of
  // leaving the CR inside the value.
  for (const char* section : {"A", "C"}) {
    // Section A takes the new key into a section that exists, and C has to be added at the end.
    // Both ways append after the cut line, so both must close it first.
    WriteFileText(path, "[A]\r\nk= v \r");
    ini.WriteString(section, "k3", "y");
    EXPECT_EQ(ini.ReadString("A", "k", "?"), "v") << section;
    // The twelve bytes are the five of the section line and the seven of the completed key line,
    // whose blanks around v stay in the file though reads drop them.
    EXPECT_EQ(ReadFileText(path).substr(0, 12), "[A]\r\nk= v \r\n") << section;
  }
}

// A value never ends its line: each CR and LF in it becomes a space, so
// nothing written can stand as a section or a key of its own.
TEST(ProfileFile, AValueStaysOnItsLine) {
  TempDir dir;
  const std::string path = dir / "s.ini";
  TIniFile ini(path);
  ini.WriteString("LAST", "Mask", "a\r\n[JPG]\nCompressionQuality=5\rb");
  // Had the text written to Mask become a section of its own, it would be the first [JPG] and this
  // write would change the 5 in it instead of adding a section.
  ini.WriteString("JPG", "CompressionQuality", "70");
  EXPECT_EQ(ReadFileText(path), "[LAST]\r\nMask=a  [JPG] CompressionQuality=5 b\r\n[JPG]\r\nCompressionQuality=70\r\n");
  EXPECT_EQ(ini.ReadInteger("JPG", "CompressionQuality", 0), 70);
}

TEST(ProfileFile, ReadsAsTheProfileServicesDid) {
  TempDir dir;
  const std::string path = dir / "s.ini";
  // The key "orphan" stands before any section, so no section name reaches it. The blanks inside
  // "[ Sec ]" do not count as part of the name, and [SEC] at the end is a second section of that
  // same name.
  WriteFileText(path,
                "orphan=1\r\n"
                "[ Sec ]\r\n"
                "Plain=value\r\n"
                "Blanks= \t spaced out \t\r\n"
                "Dq=\"quoted \"\r\n"
                "Sq='single'\r\n"
                "Mixed=\"a'\r\n"
                "Inner=a\"b\"\r\n"
                "Empty=\r\n"
                "Dup=first\r\n"
                "dup=second\n"
                "Long=" +
                    std::string(3000, 'x') +
                    "\n"
                    "[other]\n"
                    "Plain=other\n"
                    "[SEC]\n"
                    "Late=late\n");
  const TIniFile ini(path);
  struct Case {
    std::string section, key, value;
  };
  // Outer blanks and tabs are dropped first, then one pair of equal quotes around the whole value,
  // and blanks inside the quotes stay. Unequal quotes and quotes within the text are kept. Of the
  // 3000 characters of Long, 2047 come back. Late gives the default because it stands only in the
  // second section.
  const Case cases[] = {
      {"Sec", "Plain", "value"},
      {"sec", "PLAIN", "value"},
      {"Sec", "Blanks", "spaced out"},
      {"Sec", "Dq", "quoted "},
      {"Sec", "Sq", "single"},
      {"Sec", "Mixed", "\"a'"},
      {"Sec", "Inner", "a\"b\""},
      {"Sec", "Empty", ""},
      {"Sec", "Dup", "first"},
      {"Sec", "Late", "<none>"},
      {"Sec", "Long", std::string(2047, 'x')},
      {"Sec", "orphan", "<none>"},
      {"Sec", "Missing", "<none>"},
      {"Nope", "Plain", "<none>"},
      {"other", "plain", "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.value) << c.section << "/" << c.key;
  }
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadString("Sec", "Plain", "d"), "d");
  // A folder in place of the file reads like a missing file: the default comes back and nothing is
  // raised.
  EXPECT_EQ(TIniFile(dir.Path()).ReadString("Sec", "Plain", "d"), "d");
}

TEST(ProfileFile, IntegersAndBooleans) {
  TempDir dir;
  const std::string path = dir / "s.ini";
  struct Case {
    std::string text;
    std::int32_t value;
    bool flag;
  };
  // The value -99 is the default passed to ReadInteger, so it marks text that is no number. Hex
  // digits may fill all 32 bits, which makes $FFFFFFFF equal to -1, but decimal 2147483648 is one
  // above the largest value and is refused. A tab is not skipped as a leading blank is. A flag is
  // true for every number except 0.
  const Case cases[] = {
      {"0x1F", 31, true},
      {"0X1F", 31, true},
      {"x1F", 31, true},
      {"$1F", 31, true},
      {"-12", -12, true},
      {"+7", 7, true},
      {"1 2", -99, true},
      {"-$1F", -99, true},
      {"2147483648", -99, true},
      {"$", -99, true},
      {"0x", -99, true},
      {"", -99, true},
      {"2", 2, true},
      {"-1", -1, true},
      {"0", 0, false},
      {"true", -99, true},
      {"$FFFFFFFF", -1, true},
      {"'80'", 80, true},
      // Leading blanks are skipped; anything after the digits, a blank too,
      // makes the text no number.
      {"\" 80\"", 80, true},
      {"\"80 \"", -99, true},
      {"' 0x1F'", 31, true},
      {"' -12'", -12, true},
      {"\"\t80\"", -99, true},
      {"\"  \"", -99, true},
  };
  for (const Case& c : cases) {
    WriteFileText(path, "[S]\r\nk=" + c.text + "\r\n");
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "k", -99), c.value) << c.text;
    EXPECT_EQ(ini.ReadBool("S", "k", true), c.flag) << c.text;
  }
  // The table passes true as the default, so there a fallback looks like a value read as true.
  // With false as the default, this shows that the word "yes" is not understood.
  WriteFileText(path, "[S]\r\nk=yes\r\n");
  EXPECT_FALSE(TIniFile(path).ReadBool("S", "k", false));
}

TEST(ProfileFile, AWriteThatCannotBeMadeRaisesAndChangesNothing) {
  TempDir dir;
  const std::string readOnly = dir / "ro.ini";
  WriteFileText(readOnly, "[S]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);  // also for root, by the bits
  ASSERT_TRUE(std::filesystem::create_directory(dir / "folder.ini"));
  // The three paths fail for different reasons: a file without write permission bits, a folder in
  // the file's place, and a parent folder that does not exist.
  for (const std::string& path : {readOnly, dir / "folder.ini", dir / "missing/plorix.ini"}) {
    try {
      TIniFile(path).WriteString("S", "k", "2");
      ADD_FAILURE() << "no error for " << path;
    } catch (const Exception& e) {
      // Callers get the base class itself here, not one of the classes derived from it.
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
  }
  EXPECT_EQ(ReadFileText(readOnly), "[S]\r\nk=1\r\n");
  // The listing also shows that the failed write did not create the folder "missing".
  EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"folder.ini", "ro.ini"}));
}

}  // namespace
}  // namespace plorix
