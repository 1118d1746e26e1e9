// Rules that only the Windows build has: path syntax with "\" and drive
// letters, the hidden temporary file and MoveFileExW, attributes, the
// regional settings, raw console bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "os/console.h"
#include "os/file_tests.h"
#include "os/memory.h"
#include "os/path.h"
#include "os/process.h"
#include "os/processors.h"
#include "os/program_path.h"
#include "os/win32/locale_conventions.h"
#include "runtime/dir_search.h"
#include "runtime/exceptions.h"
#include "settings/file_services.h"
#include "support/is_directory.h"
#include "support/test_support.h"
#include "support/win32/captured_output.h"

namespace plorix {
namespace {

using test::CapturedOutput;
using test::ListDir;
using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

// How paths split on Windows: tests/os/path_and_names_test.cpp.
TEST(WindowsPath, AMissingFolderLeavesTheNameFree) {
  // With no folder to search there can be no clash, so the name comes back unchanged and no error
  // is raised.
  EXPECT_EQ(FreeFileName("C:\\no such folder\\photo.jpg"), "C:\\no such folder\\photo.jpg");
}

TEST(WindowsPath, TheProgramKnowsItsOwnFile) {
  const std::string file = ProgramFile(nullptr);
  // Guards the index below: a full path needs at least a drive letter, a colon and a backslash.
  ASSERT_GE(file.size(), 3u);
  EXPECT_EQ(file[1], ':') << file;
  // Tied to the name of the test executable; renaming that build target breaks this line.
  EXPECT_EQ(ExtractFileName(file), "plorix_os_tests.exe");
  EXPECT_EQ(ProgramDirectory(nullptr), ExtractFilePath(file));
}

TEST(WindowsFiles, BackslashedNamesAndAttributes) {
  TempDir dir;
  const std::string folder = dir.Path() + "\\sub";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  WriteFileText(folder + "\\a.jpg", "x");
  WriteFileText(folder + "\\Hidden.JPG", "xy");
  ASSERT_TRUE(::SetFileAttributesA((folder + "\\Hidden.JPG").c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(NameTaken(folder + "\\a.jpg"));
  EXPECT_TRUE(NameTaken(folder + "\\A.JPG")) << "names match without regard to case";
  // A folder does not count as a taken name, although something called "sub" exists.
  EXPECT_FALSE(NameTaken(folder));
  EXPECT_TRUE(IsDirectory(folder + "\\"));
  EXPECT_TRUE(IsRegularFile(folder + "/a.jpg"));

  // Hidden files are found; the order folds case; the names are the long ones.
  const std::vector<DirEntry> entries = SearchDirectory(folder + "\\*.jpg");
  // Asserted, not expected, because the lines below index the result.
  ASSERT_EQ(entries.size(), 2u);
  // Plain byte order would put "Hidden.JPG" first, since 'H' is 0x48 and 'a' is 0x61; this order
  // shows that case is folded.
  EXPECT_EQ(entries[0].name, "a.jpg");
  EXPECT_EQ(entries[1].name, "Hidden.JPG");
  EXPECT_EQ(entries[1].size, 2u);
  ASSERT_EQ(SearchDirectory(folder + "\\HIDDEN.jpg").size(), 1u);
  // The name comes from the directory entry, not from the spelling of the search.
  EXPECT_EQ(SearchDirectory(folder + "\\HIDDEN.jpg")[0].name, "Hidden.JPG");
  EXPECT_EQ(SearchDirectory(folder + "/a.jpg").size(), 1u);
}

TEST(WindowsFiles, TheProbeTestsTheSettingsFolderAndLeavesNothing) {
  TempDir dir;
  EXPECT_TRUE(DriveWritable(dir.Path() + "\\plorix.ini"));
  EXPECT_TRUE(ListDir(dir.Path()).empty());
  // The probe does not create a missing folder; it just answers false.
  EXPECT_FALSE(DriveWritable(dir.Path() + "\\missing\\plorix.ini"));
  EXPECT_FALSE(DriveWritable("   "));
}

TEST(WindowsAtomicFile, TheTemporaryIsAHiddenFileInTheTargetFolder) {
  TempDir dir;
  const std::string target = dir.Path() + "\\out.jpg";
  {
    AtomicFileWriter w(target);
    w.Write("hello", 5);
    // Listed before the commit, so the one entry is the temporary; "out.jpg" does not exist under
    // its own name yet.
    const std::vector<std::string> during = ListDir(dir.Path());
    ASSERT_EQ(during.size(), 1u);
    const DWORD attributes = ::GetFileAttributesA((dir.Path() + "\\" + during[0]).c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u) << during[0];
    // Without a second argument the commit goes to the path given to the constructor.
    EXPECT_TRUE(w.Commit(OutputMode::CreateNew));
  }
  EXPECT_EQ(ReadFileText(target), "hello");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"out.jpg"});
  // The hidden attribute belongs to the temporary only and must be gone after the commit. A
  // missing file would fail here too, because GetFileAttributesA then returns a value with all
  // bits set.
  EXPECT_EQ(::GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

  {  // a discarded writer leaves nothing
    // No Commit is called, so the destructor has to remove the temporary.
    AtomicFileWriter w(dir.Path() + "\\gone.jpg");
    w.Write("x", 1);
  }
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"out.jpg"});
}

TEST(WindowsAtomicFile, CreateNewNeverReplacesAndReplaceKeepsAttributes) {
  TempDir dir;
  const std::string taken = dir.Path() + "\\taken.jpg";
  WriteFileText(taken, "mine");
  AtomicFileWriter w(dir.Path() + "\\other.jpg");
  w.Write("data", 4);
  // The second argument overrides the constructor's path. A taken name gives false rather than an
  // exception, and the writer keeps its data: the next commit, to "free.jpg", still delivers the
  // same four bytes.
  EXPECT_FALSE(w.Commit(OutputMode::CreateNew, taken));
  EXPECT_EQ(ReadFileText(taken), "mine");
  EXPECT_TRUE(w.Commit(OutputMode::CreateNew, dir.Path() + "\\free.jpg"));
  EXPECT_EQ(ReadFileText(dir.Path() + "\\free.jpg"), "data");

  ASSERT_TRUE(::SetFileAttributesA(taken.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(WriteFileAtomically(taken, "new", 3, OutputMode::Replace));
  EXPECT_EQ(ReadFileText(taken), "new");
  // The replacement is a new file moved over the old one, so the old attributes survive only if
  // they are carried over.
  EXPECT_NE(::GetFileAttributesA(taken.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // "other.jpg" is absent: the constructor's path was never committed to.
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"free.jpg", "taken.jpg"}));
}

TEST(WindowsAtomicFile, AReadOnlyTargetIsRefusedAndKept) {
  TempDir dir;
  const std::string target = dir.Path() + "\\ro.ini";
  WriteFileText(target, "locked");
  ASSERT_TRUE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    // The refusal comes from the constructor, before any data are written; reaching the next line
    // is the failure.
    AtomicFileWriter w(target);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + target);
  }
  // Made read-only while the data were written: the commit is refused.
  const std::string later = dir.Path() + "\\later.ini";
  WriteFileText(later, "old");
  AtomicFileWriter w(later);
  w.Write("new", 3);
  ASSERT_TRUE(::SetFileAttributesA(later.c_str(), FILE_ATTRIBUTE_READONLY));
  // Replace onto a read-only file throws, unlike CreateNew on a taken name, which returns false.
  EXPECT_THROW(w.Commit(OutputMode::Replace), EFCreateError);
  EXPECT_EQ(ReadFileText(target), "locked");
  EXPECT_EQ(ReadFileText(later), "old");
}

// Wine keeps files it has open out of the way of a rename only in part.
bool UnderWine() {
  // GetModuleHandleA only looks up a module already loaded and adds no reference, so there is
  // nothing to free. Wine's own ntdll exports wine_get_version; the one in Windows does not.
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsAtomicFile, ATargetOpenElsewhereIsRefusedAndKept) {
  TempDir dir;
  const std::string target = dir.Path() + "\\open.jpg";
  WriteFileText(target, "in use");
  // Another program holds the file open without sharing its deletion.
  const HANDLE other = ::CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, not as null.
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  bool refused = false;
  try {
    WriteFileAtomically(target, "new", 3, OutputMode::Replace);
  } catch (const EFCreateError& e) {
    refused = true;
    EXPECT_EQ(e.Message(), "Cannot create file " + target);
  }
  ::CloseHandle(other);
  // Skips only when the replacement went through under Wine; if Wine refuses it, the checks below
  // run as on Windows. The handle is closed first, because GTEST_SKIP returns from the test.
  if (!refused && UnderWine()) GTEST_SKIP() << "Wine lets the file be replaced while it is open";
  EXPECT_TRUE(refused);
  EXPECT_EQ(ReadFileText(target), "in use");
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"open.jpg"});
}

TEST(WindowsLocale, RegionalValuesBecomeTheSharedConventions) {
  // The two times differ by twelve hours only, so a 12-hour format must tell them apart by the
  // marker alone.
  const TimeParts morning{2007, 9, 18, 9, 5, 7};
  const TimeParts evening{2007, 9, 18, 21, 5, 7};
  struct Case {
    LocaleInfoValues values;
    std::string morning, evening;
  };
  // The three flags are, in order: leading zero on the hour, 24-hour clock, marker before the
  // time. A "/" in the pattern stands for the separator beside it: "d/M/yy" with "-" gives
  // 18-9-07. The fallback replaces the whole set: its two rows ask for 24 hours and a leading
  // zero, yet expect "9:05:07 pm" for the evening.
  const Case cases[] = {
      // Russian: day.month.year, 24 hours, no leading zero
      {{"dd.MM.yyyy", ".", ":", false, true, false, "", ""}, "18.09.2007 9:05:07", "18.09.2007 21:05:07"},
      // English (United States): 12 hours, marker after the time
      {{"M/d/yyyy", "/", ":", false, false, false, "AM", "PM"}, "9/18/2007 9:05:07 AM", "9/18/2007 9:05:07 PM"},
      // marker before the time, leading zero, quoted literal text
      {{"yyyy'年'M'月'd'日'", "/", ":", true, false, true, "AM", "PM"},
       "2007年9月18日 AM 09:05:07",
       "2007年9月18日 PM 09:05:07"},
      {{"d/M/yy", "-", ".", true, true, false, "", ""}, "18-9-07 09.05.07", "18-9-07 21.05.07"},
      // names of days or months are no short date: the fallback
      {{"dddd, MMMM d, yyyy", "/", ":", true, true, false, "", ""}, "9/18/07 9:05:07 am", "9/18/07 9:05:07 pm"},
      {{"gg yyyy/MM/dd", "/", ":", true, true, false, "", ""}, "9/18/07 9:05:07 am", "9/18/07 9:05:07 pm"},
  };
  for (const Case& c : cases) {
    const DateTimeConventions conventions = ConventionsFromLocaleInfo(c.values);
    EXPECT_EQ(FormatDateTime(morning, conventions), c.morning) << c.values.shortDate;
    EXPECT_EQ(FormatDateTime(evening, conventions), c.evening) << c.values.shortDate;
  }
  // At exactly midnight the time is left out and the date stands alone.
  EXPECT_EQ(FormatDateTime({2007, 9, 18, 0, 0, 0}, ConventionsFromLocaleInfo(cases[0].values)), "18.09.2007");
  EXPECT_FALSE(NowText().empty());
}

TEST(WindowsConsole, LinesGoOutAsCodePage866BytesWithCrLf) {
  TempDir dir;
  const std::string path = dir.Path() + "\\out.txt";
  {
    CapturedOutput out(path);
    // The text is converted between code pages: 0xD4 goes in and 0x94 comes out, both the same
    // letter. The line end is added by the call.
    WriteConsoleLine("\xD4\xE0\xE9\xEB.jpg  -> Ok");  // "Файл" in code page 1251
    // The raw call adds and converts no line ends: the bare LF stays bare and the CRLF is not
    // doubled.
    WriteConsoleRaw("Exception E in module plorix.exe at 00000000.\nbare LF\r\n");
    out.Release();
  }
  EXPECT_EQ(ReadFileText(path),
            "\x94\xA0\xA9\xAB.jpg  -> Ok\r\n"
            "Exception E in module plorix.exe at 00000000.\nbare LF\r\n");
}

TEST(WindowsProcess, ProcessorsAndMemory) {
  EXPECT_GE(UsableProcessorCount(), 1);
  EXPECT_NO_THROW(EnsureAllocatable(1 << 20));
  // Half the range of size_t is more than a process can address, so the request must fail with the
  // program's own exception.
  EXPECT_THROW(EnsureAllocatable(std::numeric_limits<std::size_t>::max() / 2), EOutOfMemory);
  MemoryBlock big = AllocateZeroed(std::size_t{8} << 20);
  EXPECT_EQ(big[0], 0);
  // The last byte of the 8 MiB, index 8388607, shows that the block is usable and zeroed to its
  // end.
  EXPECT_EQ(big[(std::size_t{8} << 20) - 1], 0);
}

}  // namespace
}  // namespace plorix
