// Names outside the ANSI code page: the Windows build keeps UTF-8 inside,
// meets the system through the wide services, and spells its console and
// settings texts in the code page with "?" for what the code page lacks.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "os/code_page.h"
#include "os/console.h"
#include "os/file_tests.h"
#include "os/file_time.h"
#include "os/path.h"
#include "os/read_file.h"
#include "os/user_folders.h"
#include "os/win32/wide_text.h"
#include "runtime/dir_search.h"
#include "settings/file_services.h"
#include "settings/settings_place.h"
#include "support/test_support.h"
#include "support/win32/captured_output.h"
#include "text/text_helpers.h"

namespace plorix {
namespace {

using test::CapturedOutput;
using test::TempDir;

// A file made and read by the wide services alone, so the test does not
// lean on the code it checks.
void MakeFile(const std::wstring& path, const std::string& bytes) {
  const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(h);
  ASSERT_EQ(written, bytes.size());
}

std::vector<std::wstring> WideListing(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  const HANDLE h = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring n = data.cFileName;
    if (n != L"." && n != L"..") names.push_back(n);
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  return names;
}

FILETIME LastWrite(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  return data.ftLastWriteTime;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The same names in UTF-16 and UTF-8: Cyrillic with guillemets, Latin with an
// accent, CJK, a character beyond the first 65,536 and Greek, which neither
// code page 1251 nor 1252 holds.
struct Name {
  std::wstring wide;
  std::string utf8;
  std::string cp1251;
  std::string cp1252;
};
const Name kNames[] = {
    {L"\x0401\x043B\x043A\x0430 \x00AB\x0441\x043D\x0435\x0433\x00BB.jpg",
     "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xC2\xAB\xD1\x81\xD0\xBD\xD0\xB5\xD0\xB3\xC2\xBB.jpg",
     "\xA8\xEB\xEA\xE0 \xAB\xF1\xED\xE5\xE3\xBB.jpg", "???? \xAB????\xBB.jpg"},
    {L"caf\x00E9.jpg", "caf\xC3\xA9.jpg", "caf?.jpg", "caf\xE9.jpg"},
    {L"\x5199\x771F.jpg", "\xE5\x86\x99\xE7\x9C\x9F.jpg", "??.jpg", "??.jpg"},
    {L"tree \xD83C\xDF32 \x03A9.jpg", "tree \xF0\x9F\x8C\xB2 \xCE\xA9.jpg", "tree ? ?.jpg", "tree ? ?.jpg"},
};

TEST(WideNames, UnicodeAndTheCodePagesSpellEachCharacterOnce) {
  for (const Name& n : kNames) {
    EXPECT_EQ(WideToUtf8(n.wide), n.utf8);
    EXPECT_EQ(Utf8ToWide(n.utf8), n.wide);
    EXPECT_EQ(WideToCodePage(n.wide, 1251), n.cp1251) << n.utf8;
    EXPECT_EQ(WideToCodePage(n.wide, 1252), n.cp1252) << n.utf8;
  }
  // No look-alike letter stands in for one the code page lacks: "e" is
  // another name than "e" with an accent.
  EXPECT_EQ(WideToCodePage(L"\x0101\x0107", 1252), "??");
  EXPECT_EQ(WideToCodePage(L"\x00E9", 1251), "?");
  // UTF-8 as the ANSI code page (a choice Windows 10 offers) spells them all.
  for (const Name& n : kNames) EXPECT_EQ(WideToCodePage(n.wide, CP_UTF8), n.utf8);
  EXPECT_EQ(WideToCodePage(std::wstring(L"a\xD800"
                                        L"b"),
                           CP_UTF8),
            "a?b");
}

TEST(WideNames, LoneSurrogatesWhichWindowsAllowsComeBackUnchanged) {
  const std::wstring names[] = {std::wstring(L"a\xD800"
                                             L"b.jpg"),
                                std::wstring(L"\xDFFF.jpg"), std::wstring(L"x\xDBFF")};
  for (const std::wstring& w : names) {
    const std::string utf8 = WideToUtf8(w);
    EXPECT_EQ(Utf8ToWide(utf8), w);
    EXPECT_EQ(WideToCodePage(w, 1252).find('\xED'), std::string::npos);
  }
  EXPECT_EQ(WideToCodePage(std::wstring(L"a\xD800"
                                        L"b"),
                           1251),
            "a?b");
}

TEST(WideNames, EveryNameIsListedReadWrittenAndNamed) {
  TempDir dir;
  const std::wstring folder = Utf8ToWide(dir.Path()) + L"\\\x0424\x043E\x0442\x043E";  // "Фото"
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::string folderUtf8 = WideToUtf8(folder) + "\\";
  for (const Name& n : kNames) MakeFile(folder + L"\\" + n.wide, n.utf8);
  MakeFile(folder + L"\\Beach day.jpg", "beach");

  // Listed in the shared order (bytes of UTF-8, ASCII case folded).
  const std::vector<DirEntry> all = SearchDirectory(folderUtf8 + "*.jpg");
  std::vector<std::string> names;
  for (const DirEntry& e : all) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Beach day.jpg", kNames[1].utf8, kNames[3].utf8, kNames[0].utf8,
                                             kNames[2].utf8}));
  // A mask that holds such characters finds its files; "?" is one character.
  ASSERT_EQ(SearchDirectory(folderUtf8 + "?\xE7\x9C\x9F.jpg").size(), 1u);
  EXPECT_EQ(SearchDirectory(folderUtf8 + "?\xE7\x9C\x9F.jpg")[0].name, kNames[2].utf8);
  EXPECT_EQ(SearchDirectory(folderUtf8 + "\xD0\x81*").size(), 1u);
  EXPECT_EQ(SearchDirectory(folderUtf8 + "tree ? ?.jpg").size(), 1u);

  for (const Name& n : kNames) {
    const std::string path = folderUtf8 + n.utf8;
    EXPECT_TRUE(NameTaken(path)) << n.utf8;
    EXPECT_TRUE(IsRegularFile(path)) << n.utf8;
    FileContent content;
    ASSERT_EQ(ReadWholeFile(path, content, SIZE_MAX), ReadOutcome::Ok) << n.utf8;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.bytes.get()), content.size), n.utf8);
    // The next free name beside it is made from the real name.
    EXPECT_EQ(FreeFileName(path), RemoveFileExt(path) + "-1.jpg");
    EXPECT_TRUE(WriteFileAtomically(RemoveFileExt(path) + "-1.jpg", "out", 3, OutputMode::CreateNew));
  }

  // What the wide listing holds now: every source, every output by its real name.
  std::vector<std::wstring> expected = {L"Beach day.jpg"};
  for (const Name& n : kNames) {
    expected.push_back(n.wide);
    expected.push_back(n.wide.substr(0, n.wide.size() - 4) + L"-1.jpg");
  }
  std::vector<std::wstring> listed = WideListing(folder);
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

// Code page 1252 (as ctest starts Wine) spells no Cyrillic, and reads an
// accented letter's UTF-8 bytes as two other letters: an "A" service given
// these names finds no file at all.
const std::wstring kCyrillicFolder = L"\x0424\x043E\x0442\x043E";  // "Фото"
const std::wstring kAccentedFolder = L"\x00C9t\x00E9 2023";        // "Été 2023"

TEST(WideNames, FileTimesAreReadAndGivenWhateverTheScript) {
  TempDir dir;
  const std::wstring folder = Utf8ToWide(dir.Path()) + L"\\" + kCyrillicFolder + L"\\" + kAccentedFolder;
  ASSERT_TRUE(::CreateDirectoryW((Utf8ToWide(dir.Path()) + L"\\" + kCyrillicFolder).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  // 2023-06-14 10:20:30.5 UTC, as a source of that day would carry it.
  SYSTEMTIME day{};
  day.wYear = 2023;
  day.wMonth = 6;
  day.wDay = 14;
  day.wHour = 10;
  day.wMinute = 20;
  day.wSecond = 30;
  day.wMilliseconds = 500;
  FILETIME dated{};
  ASSERT_TRUE(::SystemTimeToFileTime(&day, &dated));

  const std::wstring names[] = {L"b", L"caf\x00E9", L"\x041B\x0435\x0442\x043E", kNames[2].wide.substr(0, 2)};
  for (const std::wstring& name : names) {
    const std::wstring source = folder + L"\\" + name + L".jpg";
    const std::wstring output = folder + L"\\" + name + L"~DIV_2.jpg";
    MakeFile(source, "source");
    const HANDLE h = ::CreateFileW(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &dated));
    ::CloseHandle(h);
    MakeFile(output, "output");

    const std::optional<FileModificationTime> time = ReadModificationTime(WideToUtf8(source));
    ASSERT_TRUE(time.has_value()) << WideToUtf8(source);
    ASSERT_TRUE(WriteModificationTime(WideToUtf8(output), *time)) << WideToUtf8(output);
    EXPECT_TRUE(SameTime(LastWrite(output), dated)) << WideToUtf8(output);
    EXPECT_TRUE(SameTime(LastWrite(source), dated)) << WideToUtf8(source);
  }
  // A name that is not there is told apart, not given a time.
  EXPECT_FALSE(ReadModificationTime(WideToUtf8(folder + L"\\\x041D\x0435\x0442.jpg")).has_value());
  EXPECT_FALSE(WriteModificationTime(WideToUtf8(folder + L"\\\x041D\x0435\x0442.jpg"), FileModificationTime{}));
}

TEST(WideNames, TheUsersSettingsFolderMayBeNamedInAnyScript) {
  TempDir dir;
  // %APPDATA% of a user whose name the code page cannot spell, its folders
  // not made yet.
  const std::wstring appData =
      Utf8ToWide(dir.Path()) + L"\\" + kCyrillicFolder + L"\\" + kAccentedFolder + L"\\Roaming";
  const test::ScopedEnvironment environment("APPDATA", WideToUtf8(appData));
  EXPECT_EQ(UserConfigFolder(), WideToUtf8(appData) + "\\");

  // An installed copy: the probe refuses the program's folder. Wine runs
  // as root here, where no permission stops a write, so a folder that is
  // not there stands in for a read-only one: the probe refuses both alike.
  const std::string programFolder = dir.Path() + "\\Program Files\\plorix\\";
  ASSERT_FALSE(DriveWritable(programFolder + "plorix.ini"));
  const std::string chosen = ChooseSettingsPath(programFolder);
  EXPECT_EQ(chosen, WideToUtf8(appData) + "\\plorix\\plorix.ini");
  const DWORD attributes = ::GetFileAttributesW((appData + L"\\plorix").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

  // The settings are kept there, and nothing is left beside them.
  const std::string text = "[JPG]\r\nCompressionQuality=60\r\n";
  ASSERT_TRUE(WriteFileAtomically(chosen, text.data(), text.size(), OutputMode::Replace));
  EXPECT_EQ(WideListing(appData + L"\\plorix"), std::vector<std::wstring>{L"plorix.ini"});
  EXPECT_EQ(ChooseSettingsPath(programFolder), chosen);
  FileContent content;
  ASSERT_EQ(ReadWholeFile(chosen, content, SIZE_MAX), ReadOutcome::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(content.bytes.get()), content.size), text);

  // A user's folder that cannot be made (a file holds its name) says so.
  MakeFile(Utf8ToWide(dir.Path()) + L"\\" + kCyrillicFolder + L"\\file", "x");
  EXPECT_FALSE(MakeFolders(dir.Path() + "\\" + WideToUtf8(kCyrillicFolder) + "\\file\\plorix\\"));
}

TEST(WideNames, ConsoleAndSettingsTextsAreSpelledInTheAnsiCodePage) {
  const UINT acp = ::GetACP();
  if (acp != 1251 && acp != 1252) GTEST_SKIP() << "code page " << acp;
  TempDir dir;
  const std::string path = dir.Path() + "\\out.txt";
  std::string expected;
  {
    CapturedOutput out(path);
    for (const Name& n : kNames) {
      WriteConsoleLine(n.utf8 + "  -> Ok");
      expected += WinToDos(acp == 1251 ? n.cp1251 : n.cp1252) + "  -> Ok\r\n";
      EXPECT_EQ(SettingsFileText(n.utf8), acp == 1251 ? n.cp1251 : n.cp1252);
    }
    // The program's own texts in code page 1251 are bytes already.
    const std::string own = "(\xE7\xE5\xF0\xEA\xE0\xEB\xFC\xED\xEE)";
    EXPECT_EQ(SettingsFileText(own), own);
    WriteConsoleLine(own);
    expected += WinToDos(own) + "\r\n";
    WriteConsoleRaw("Cannot open file " + kNames[0].utf8 + ".\r\n");
    expected += "Cannot open file " + (acp == 1251 ? kNames[0].cp1251 : kNames[0].cp1252) + ".\r\n";
    out.Release();
  }
  EXPECT_EQ(test::ReadFileText(path), expected);
}

}  // namespace
}  // namespace plorix
