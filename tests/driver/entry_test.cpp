/*
 * Runs the real program on requests good and bad and compares its standard output, standard error,
 * exit status and settings file with texts written out here. Each Program object has a folder of
 * its own with the executable and plorix.ini, so a test that needs a known starting state makes a
 * new one, and writes the settings file before the run if it must differ from a first run's. After
 * the run, Last reads single values of the last-run record, while Layout blanks those values so
 * that the rest of two files can be compared. The quality argument's parser is also called
 * directly, without a process.
 */
#include "driver/entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "support/models/ini_file.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::Program;
using test::ReadFileText;
using test::WriteFileText;

// The whole of standard output for a request that starts no batch, compared byte for byte, so
// blanks and CR LF count. The operation upright is accepted by the program but must stay out of
// this text.
const std::string kHelpScreen =
    "(c) 2026 The plorix project\r\n"
    "Convert JPG-files\r\n"
    "Command-line :\r\n"
    "  plorix CodeOperation MaskFiles [CompressionQuality]\r\n"
    "CompressionQuality=5..100\r\n"
    "CodeOperation :\r\n"
    "  to_BMP    - JPG -> BMP\r\n"
    "  flip_horz - original JPG flip horizontal\r\n"
    "  flip_vert - original JPG flip vertical\r\n"
    "  div_2     - original size JPG /2\r\n"
    "  div_4     - original size JPG /4\r\n"
    "  div_8     - original size JPG /8\r\n"
    "  div_16    - original size JPG /16\r\n"
    "  rot_90    - original JPG rotate to 90\r\n"
    "  rot_180   - original JPG rotate to 180\r\n"
    "  rot_270   - original JPG rotate to 270\r\n";

// What the first run writes into an empty folder; the Russian words are
// code page 1251 bytes.
const std::string kFirstRunSettings =
    "[ABOUT]\r\n"
    "About=Convert JPG-files (console application)\r\n"
    "EXE=plorix.exe\r\n"
    "Version=1.02  (18.09.2007)\r\n"
    "Status=Freeware\r\n"
    "(c)=2026 The plorix project\r\n"
    "http=plorix.example.org\r\n"
    "mailto=plorix@example.org\r\n"
    "[HELP_COMMAND_LINE]\r\n"
    "to_BMP=JPG -> BMP\r\n"
    // зеркальное отображение по горизонтали
    "flip_horz=original JPG flip horizontal (\xE7\xE5\xF0\xEA\xE0\xEB\xFC\xED\xEE\xE5 "
    "\xEE\xF2\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xE5 \xEF\xEE \xE3\xEE\xF0\xE8\xE7\xEE\xED\xF2\xE0"
    "\xEB\xE8)\r\n"
    // зеркальное отображение по вертикали
    "flip_vert=original JPG flip vertical (\xE7\xE5\xF0\xEA\xE0\xEB\xFC\xED\xEE\xE5 "
    "\xEE\xF2\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xE5 \xEF\xEE \xE2\xE5\xF0\xF2\xE8\xEA\xE0\xEB\xE8)\r\n"
    // размеры изображения делятся на N
    "div_2=original size JPG /2 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB \xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5"
    "\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 2)\r\n"
    "div_4=original size JPG /4 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB \xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5"
    "\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 4)\r\n"
    "div_8=original size JPG /8 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB \xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5"
    "\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 8)\r\n"
    "div_16=original size JPG /16 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB \xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5"
    "\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 16)\r\n"
    // поворот изображения на N градусов
    "rot_90=original JPG rotate to 90 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 \xE8\xE7\xEE\xE1\xF0\xE0\xE6"
    "\xE5\xED\xE8\xFF \xED\xE0 90 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)\r\n"
    "rot_180=original JPG rotate to 180 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 \xE8\xE7\xEE\xE1\xF0\xE0"
    "\xE6\xE5\xED\xE8\xFF \xED\xE0 180 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)\r\n"
    "rot_270=original JPG rotate to 270 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 \xE8\xE7\xEE\xE1\xF0\xE0"
    "\xE6\xE5\xED\xE8\xFF \xED\xE0 270 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)\r\n"
    "[OPERATION_LAST]\r\n"
    "Start=\r\n"
    "Finish=\r\n"
    "Operation=\r\n"
    "Mask=\r\n"
    "[JPG]\r\n"
    "CompressionQuality=70\r\n"
    "[SAVE]\r\n"
    "YesAddOperToFileName=1\r\n"
    "YesOverwrite=0\r\n";

// Opens the settings file anew at each call, so it sees what the latest run left there. The
// default "<missing>" keeps an absent key apart from one that is present with an empty value: a
// test that expects "" fails if the key itself has gone.
std::string Last(const Program& p, const std::string& key) {
  return TIniFile(p.SettingsPath()).ReadString("OPERATION_LAST", key, "<missing>");
}

// The only test here that compares the settings file whole, byte for byte, which works because the
// record's values are still empty after a run without arguments. The folder listing at the end
// shows that the run leaves no file behind but plorix.ini, the probe file it makes on the way
// included.
TEST(Entry, FirstRunWritesTheSettingsFileAndShowsTheHelpScreen) {
  Program p;
  const Program::Result r = p.Run({});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kHelpScreen);
  EXPECT_EQ(r.err, drivertest::Lines(drivertest::HelpNoteLines(p.SettingsPath())));
  EXPECT_EQ(ReadFileText(p.SettingsPath()), kFirstRunSettings);
  EXPECT_EQ(test::ListDir(p.Dir()), (std::vector<std::string>{"plorix", "plorix.ini"}));
}

// A request that cannot be run is no failure: the exit status is 0 and the help screen is the
// answer. What the record holds afterwards depends on how many arguments there were.
TEST(Entry, EveryInvalidRequestShowsTheHelpScreenAndIsRecorded) {
  struct Case {
    std::vector<std::string> args;
    // The values expected in the record after the run, not the arguments as given.
    std::string operation, mask;
  };
  // With fewer than two arguments nothing is recorded, not even a good operation: rot_90 alone
  // leaves Operation empty. With two, the operation is recorded trimmed and upper-cased whether it
  // is known or not, and the mask without its outer blanks and quotes. The mask made of blanks and
  // quotes alone thus becomes empty, and the valid rot_90 before it still ends at the help screen.
  const Case cases[] = {
      {{}, "", ""},
      {{"rot_90"}, "", ""},
      {{"xyz", "*.jpg"}, "XYZ", "*.jpg"},
      {{"rot_90", " '\" ' "}, "ROT_90", ""},
      {{"rot_9", "*.jpg", "90"}, "ROT_9", "*.jpg"},
      {{"\trot_90x\n", "'a b.jpg'"}, "ROT_90X", "a b.jpg"},
      // Only a-z are upper-cased: "rot_поворот" keeps its Cyrillic letters.
      {{"rot_\xd0\xbf\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x80\xd0\xbe\xd1\x82", "*.jpg"},
       "ROT_\xd0\xbf\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x80\xd0\xbe\xd1\x82",
       "*.jpg"},
  };
  for (const Case& c : cases) {
    Program p;
    // An earlier batch filled the record; every start empties it again.
    WriteFileText(p.SettingsPath(),
                  "[OPERATION_LAST]\r\nStart=1/2/07\r\nFinish=1/2/07\r\nOperation=DIV_2\r\n"
                  "Mask=x\r\n");
    const Program::Result r = p.Run(c.args);
    // The label for failure messages; the first case has no args[0] to read.
    const std::string what = c.args.empty() ? "no arguments" : c.args[0];
    EXPECT_EQ(r.exitStatus, 0) << what;
    EXPECT_EQ(r.out, kHelpScreen) << what;
    EXPECT_EQ(Last(p, "Operation"), c.operation) << what;
    EXPECT_EQ(Last(p, "Mask"), c.mask) << what;
    // Start and Finish held dates before the run, so empty values show both that the old record
    // was cleared and that no batch began.
    EXPECT_EQ(Last(p, "Start"), "") << what;
    EXPECT_EQ(Last(p, "Finish"), "") << what;
  }
}

// Reaching the batch is told from the missing "Command-line :" line of the help screen and from
// the record. The fourth argument must not turn a valid request into an invalid one.
TEST(Entry, ValidRequestsInAnyCaseReachTheBatch) {
  for (const std::string code : {"ROT_90", "Rot_90", " rot_90 ", "to_bmp", "DIV_16"}) {
    Program p;
    const Program::Result r = p.Run({code, "'*.jpg'", "90", "ignored"});
    EXPECT_EQ(r.exitStatus, 0) << code;
    EXPECT_EQ(r.out.find("Command-line :"), std::string::npos) << code;
    // The expected code is worked out here from the argument: blanks dropped, a to z raised.
    // Dropping every blank equals trimming only because no code in the list has a blank inside; "
    // rot_90 " gives ROT_90.
    std::string upper;
    for (char ch : code) {
      if (ch != ' ') upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    }
    EXPECT_EQ(Last(p, "Operation"), upper);
    EXPECT_EQ(Last(p, "Mask"), "*.jpg");
    // The quality argument is for this run only.
    EXPECT_EQ(TIniFile(p.SettingsPath()).ReadString("JPG", "CompressionQuality", ""), "70");
  }
}

// The settings file's lines with the values of the last-run record left
// out: its sections and keys, and every other value as it stands.
std::string Layout(const std::string& settings) {
  std::string layout;
  std::size_t begin = 0;
  // Lines are split at CR LF alone. A bare CR or LF is part of its line, so one inside a recorded
  // value would be cut away with that value; the line break test below therefore also relies on
  // Last and on the next run's output.
  while (begin < settings.size()) {
    std::size_t end = settings.find("\r\n", begin);
    // A last line without CR LF runs to the end of the text. begin then becomes size + 2, which
    // ends the loop.
    if (end == std::string::npos) end = settings.size();
    std::string line = settings.substr(begin, end - begin);
    for (const char* key : {"Start=", "Finish=", "Operation=", "Mask="}) {
      // The key stays and only its value goes, so a missing, doubled or moved key still shows as a
      // difference. "Mask=*.jpg" becomes "Mask=".
      if (line.rfind(key, 0) == 0) line = key;
    }
    layout += line + "\n";
    begin = end + 2;
  }
  return layout;
}

// upright is an operation of its own, which neither the help screen nor the
// settings file names: a run of it leaves the file as a listed one does.
TEST(Entry, UprightRunsWithoutChangingTheHelpScreenOrTheSettingsFile) {
  // Two programs with settings files of their own work on the same photo; their outputs have
  // different names and do not collide.
  test::TempDir photos;
  test::WriteFileBytes(photos / "a.jpg", test::EncodeJpeg(test::PhotoLike(48, 32)));
  Program listed;
  ASSERT_EQ(listed.Run({"flip_horz", "a.jpg"}, photos.Path()).exitStatus, 0);
  Program p;
  const Program::Result r = p.Run({"Upright", "a.jpg"}, photos.Path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("a~UPRIGHT.jpg  -> Ok"), std::string::npos) << r.out;
  EXPECT_TRUE(test::Exists(photos / "a~UPRIGHT.jpg"));
  EXPECT_EQ(Last(p, "Operation"), "UPRIGHT");
  // The first comparison sets the file against that of a listed operation, the second against the
  // first-run text, so a change that both runs made alike would be caught too.
  EXPECT_EQ(Layout(ReadFileText(p.SettingsPath())), Layout(ReadFileText(listed.SettingsPath())));
  EXPECT_EQ(Layout(ReadFileText(p.SettingsPath())), Layout(kFirstRunSettings));
  // Without a mask upright is treated like a listed operation without one: the help screen, which
  // still does not name it.
  EXPECT_EQ(p.Run({"upright"}).out, kHelpScreen);
}

// A line break in an argument once went into the settings file as it came,
// so that `plorix $'x\n[JPG]\nCompressionQuality=5' a` gave the file an
// earlier [JPG] section and every later run encoded at quality 5. Each
// CR and LF of a recorded value is written as a space.
TEST(Entry, ALineBreakInAnArgumentStaysInsideItsValue) {
  test::TempDir photos;
  test::WriteFileBytes(photos / "a.jpg", test::EncodeJpeg(test::PhotoLike(48, 32)));
  // A file name may hold a line feed too, so a mask that names a file can.
  const std::string oddName = "b\n[JPG]\nCompressionQuality=5\n.jpg";
  // Another seed gives this file another picture than a.jpg. It exists so that the last case below
  // runs a real batch whose mask holds line feeds.
  test::WriteFileBytes(photos / oddName, test::EncodeJpeg(test::PhotoLike(48, 32, 2)));

  // The run that nothing was injected into: its file and its output.
  Program clean;
  ASSERT_EQ(clean.Run({"flip_horz", "a.jpg"}, photos.Path()).exitStatus, 0);
  const std::string cleanLayout = Layout(ReadFileText(clean.SettingsPath()));
  const test::Bytes cleanOutput = test::ReadFileBytes(photos / "a~FLIP_HORZ.jpg");
  // Overwriting is off by default, so an output left here would make the next run write a numbered
  // name such as a~FLIP_HORZ-1.jpg. The comparison in the loop would then read this old file and
  // prove nothing.
  ASSERT_EQ(::unlink((photos / "a~FLIP_HORZ.jpg").c_str()), 0);

  struct Case {
    std::string what, operation, mask, recordedOperation, recordedMask;
  };
  // Each CR and each LF becomes one space by itself, so CR LF gives two: "x\r\n[JPG]" is recorded
  // as "X  [JPG]". The operation is upper-cased as well, the mask keeps its case. A section line
  // without a line break is recorded as it stands, since after "Operation=" or "Mask=" it opens no
  // section.
  const Case cases[] = {
      {"LF in the operation", "x\n[JPG]\nCompressionQuality=5", "a", "X [JPG] COMPRESSIONQUALITY=5", "a"},
      {"CR in the operation", "x\r[JPG]\rCompressionQuality=5", "a", "X [JPG] COMPRESSIONQUALITY=5", "a"},
      {"CR LF in the operation", "x\r\n[JPG]\r\nCompressionQuality=5", "a", "X  [JPG]  COMPRESSIONQUALITY=5", "a"},
      {"a section line in the operation", "[JPG]", "a", "[JPG]", "a"},
      {"LF in the mask", "flip_vert", "z\n[JPG]\nCompressionQuality=5", "FLIP_VERT", "z [JPG] CompressionQuality=5"},
      {"CR in the mask", "flip_vert", "z\r[JPG]\rCompressionQuality=5", "FLIP_VERT", "z [JPG] CompressionQuality=5"},
      {"CR LF in the mask", "flip_vert", "z\r\n[JPG]\r\nCompressionQuality=5", "FLIP_VERT",
       "z  [JPG]  CompressionQuality=5"},
      {"a section line as the mask", "flip_vert", "[JPG]", "FLIP_VERT", "[JPG]"},
      {"a mask naming that file", "to_bmp", oddName, "TO_BMP", "b [JPG] CompressionQuality=5 .jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    // These requests end in different ways, at the help screen for the unknown operations and in a
    // batch for the others, and all exit with 0.
    const Program::Result r = p.Run({c.operation, c.mask}, photos.Path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(Last(p, "Operation"), c.recordedOperation);
    EXPECT_EQ(Last(p, "Mask"), c.recordedMask);
    // The same sections and keys as after the clean run, and CompressionQuality still at its old
    // value.
    EXPECT_EQ(Layout(ReadFileText(p.SettingsPath())), cleanLayout);

    // The next run encodes as the clean one did.
    ASSERT_EQ(p.Run({"flip_horz", "a.jpg"}, photos.Path()).exitStatus, 0);
    // The bytes depend on the quality used, so equality shows that the run read the file's own
    // quality and not the 5 carried in by the argument.
    EXPECT_EQ(test::ReadFileBytes(photos / "a~FLIP_HORZ.jpg"), cleanOutput);
    EXPECT_EQ(Layout(ReadFileText(p.SettingsPath())), cleanLayout);
    ASSERT_EQ(::unlink((photos / "a~FLIP_HORZ.jpg").c_str()), 0);
    ::unlink((photos / "b\n[JPG]\nCompressionQuality=5\n~TO_BMP.bmp").c_str());
  }
}

// What went wrong with a request is said on standard error; standard output,
// the exit status and the settings file stay exactly as they were.
TEST(Entry, WhatWentWrongIsSaidOnStandardErrorWhileStandardOutputStaysAsItWas) {
  const std::string sep(32, '=');
  // The full standard output of a batch that ran to its end, with the lines for its files in the
  // middle. A mask that finds nothing also gives such a batch, with "Files not found" in that
  // place.
  const auto batch = [&sep](const std::string& middle) {
    return sep + "\r\nStart\r\n" + middle + "Finish\r\n" + sep + "\r\n";
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string settings;          // the settings file before the run, "" for none
    std::string out;               // "" for the help screen
    std::vector<std::string> err;  // after the help screen: after its usual notes
  };
  // The second argument after the operation is read as the quality, so names that a shell put
  // there turn up as an unreadable quality and as surplus arguments. A quality that is refused
  // falls back to 70, not to the value of plorix.ini; the first case sets 90 there to tell the two
  // apart. A text such as " $55 " is read as hexadecimal 85 and must cause no message. An empty
  // list of messages is a check too, since standard error is compared whole.
  const Case cases[] = {
      {"an unquoted mask expanded by the shell",
       {"div_2", "a.jpg", "b.jpg", "c.jpg"},
       "[JPG]\r\nCompressionQuality=90\r\n",
       batch("a~DIV_2.jpg  -> Ok\r\n"),
       {"plorix: \"b.jpg\" was not read as a quality (a whole number from 5 to 100); this run uses quality 70, not "
        "the 90 of plorix.ini",
        "plorix: 1 more argument after the quality was not read: c.jpg",
        "plorix: if a shell expanded an unquoted mask, only its first name, \"a.jpg\", was the mask; quote it: "
        "plorix div_2 '*.jpg'"}},
      {"a quoted mask with arguments after the quality",
       {"div_2", "a*.jpg", "80", "extra"},
       "",
       batch("a~DIV_2.jpg  -> Ok\r\n"),
       {"plorix: 1 more argument after the quality was not read: extra"}},
      {"a quality with a percent sign",
       {"div_2", "a.jpg", "85%"},
       "",
       batch("a~DIV_2.jpg  -> Ok\r\n"),
       {"plorix: \"85%\" was not read as a quality (a whole number from 5 to 100); this run uses quality 70"}},
      {"a quality out of range",
       {"div_2", "a.jpg", "101"},
       "",
       batch("a~DIV_2.jpg  -> Ok\r\n"),
       {"plorix: quality \"101\" is outside 5 to 100; this run uses quality 70"}},
      {"qualities that are read say nothing", {"div_2", "a.jpg", " $55 "}, "", batch("a~DIV_2.jpg  -> Ok\r\n"), {}},
      {"an unknown operation", {"resize", "*.jpg"}, "", "", {"plorix: \"resize\" is not an operation"}},
      {"a near miss", {"Rot90", "*.jpg"}, "", "", {"plorix: \"Rot90\" is not an operation; the nearest: rot_90"}},
      {"the start of two codes",
       {"flip", "*.jpg"},
       "",
       "",
       {"plorix: \"flip\" is not an operation; the nearest: flip_horz or flip_vert"}},
      {"three codes as near",
       {"div_3", "*.jpg"},
       "",
       "",
       {"plorix: \"div_3\" is not an operation; the nearest: div_2, div_4 or div_8"}},
      {"the mask first",
       {"*.jpg", "rot_90"},
       "",
       "",
       {"plorix: \"*.jpg\" is not an operation",
        "plorix: the operation comes first, then the mask: plorix rot_90 "
        "'*.jpg'"}},
      {"no mask", {"rot_90"}, "", "", {"plorix: rot_90 needs a mask after it: plorix rot_90 '*.jpg'"}},
      {"an empty mask",
       {"rot_90", "' '"},
       "",
       "",
       {"plorix: the mask \"' '\" is empty once its blanks and quotes are taken off: plorix rot_90 '*.jpg'"}},
      {"a folder as the mask",
       {"div_2", "trip"},
       "",
       batch("Files not found : trip\r\n"),
       {"plorix: \"trip\" is a folder, and a mask names files; for the photos in it: plorix div_2 'trip/*.jpg'"}},
      {"a folder with its slash",
       {"div_2", "trip/"},
       "",
       batch("Files not found : trip/\r\n"),
       {"plorix: \"trip/\" is a folder, and a mask names files; for the photos in it: plorix div_2 'trip/*.jpg'"}},
      {"--help answers with the notes alone", {"--help"}, "", "", {}},
      {"settings values that are no number",
       {"div_2", "a.jpg"},
       "[JPG]\r\nCompressionQuality=high\r\n[SAVE]\r\nYesOverwrite=no\r\nYesKeepMetadata=yes\r\n",
       batch("a~DIV_2.jpg  -> Ok\r\n"),
       {"plorix: in plorix.ini, CompressionQuality=high is not a number, so quality 70 is used",
        "plorix: in plorix.ini, YesOverwrite=no is not a number, so it counts as 0 (off); write YesOverwrite=1 for "
        "on, YesOverwrite=0 for off",
        "plorix: in plorix.ini, YesKeepMetadata=yes is not a number, so it counts as 0 (off); write "
        "YesKeepMetadata=1 for on, YesKeepMetadata=0 for off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    test::TempDir photos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
      test::WriteFileBytes(photos / name, test::EncodeJpeg(test::PhotoLike(48, 32)));
    // The folder really exists and holds a photo, so the two cases with "trip" show that a
    // folder's name as the mask does not stand for the files in it.
    ASSERT_EQ(::mkdir((photos / "trip").c_str(), 0755), 0);
    test::WriteFileBytes(photos / "trip/x.jpg", test::EncodeJpeg(test::PhotoLike(48, 32)));
    // When a case has no settings the file is not even created, so the run starts as a first run
    // does.
    if (!c.settings.empty()) WriteFileText(p.SettingsPath(), c.settings);
    const Program::Result r = p.Run(c.args, photos.Path());
    EXPECT_EQ(r.exitStatus, 0);
    std::vector<std::string> err;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, kHelpScreen);
      err = drivertest::HelpNoteLines(p.SettingsPath());
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    // For a help screen the messages come after the usual notes. For a batch err is still empty
    // here, so they are all that is expected.
    err.insert(c.out.empty() ? err.end() : err.begin(), c.err.begin(), c.err.end());
    // One comparison of the whole stream: order, wording and the absence of further lines are all
    // checked.
    EXPECT_EQ(r.err, drivertest::Lines(err));
  }
  // A value that is no number is rewritten as the run took it, as always;
  // a key the user never wrote stays out of the file.
  Program p;
  // The file holds this one key alone, so a YesAutoOrient found after the run could only have been
  // added by the program.
  WriteFileText(p.SettingsPath(), "[SAVE]\r\nYesKeepMetadata=yes\r\n");
  p.Run({});
  const std::string after = ReadFileText(p.SettingsPath());
  EXPECT_NE(after.find("YesKeepMetadata=0\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("YesAutoOrient"), std::string::npos) << after;
}

// --help and --version answer on standard error; standard output is the help
// screen, as for any argument that is no operation.
TEST(Entry, HelpAndVersionAnswerOnStandardError) {
  Program p;
  const Program::Result help = p.Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out, kHelpScreen);
  EXPECT_EQ(help.err, drivertest::Lines(drivertest::HelpNoteLines(p.SettingsPath())));
  const Program::Result version = p.Run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, kHelpScreen);
  // The match must cover the whole of standard error: one line with three numbers, and none of the
  // notes that follow other help screens. The numbers are left open so that a new version does not
  // fail the test.
  EXPECT_TRUE(std::regex_match(version.err, std::regex("plorix: version [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.err;
}

// Calls the parser by itself, so each form of the argument is checked without a run.
TEST(Entry, QualityArgument) {
  struct Case {
    std::string arg;
    int quality;
  };
  // Blanks, tabs and line feeds around the number are ignored, and both limits, 5 and 100, are
  // accepted. A value outside them is not moved to the nearest limit: 101 gives 70, not 100, and 4
  // gives 70, not 5. Hexadecimal is read with either prefix: $55 is 5 * 16 + 5 = 85 and 0x64 is 6
  // * 16 + 4 = 100. Text that is no number, an empty one included, gives 70 as well.
  for (const Case& c : {Case{"85", 85}, Case{" 85 ", 85}, Case{"\t85\n", 85}, Case{"5", 5}, Case{"100", 100},
                        Case{"4", 70}, Case{"101", 70}, Case{"abc", 70}, Case{"85%", 70}, Case{"$55", 85},
                        Case{"0x64", 100}, Case{"", 70}, Case{"-90", 70}}) {
    EXPECT_EQ(QualityArgument(c.arg), c.quality) << '"' << c.arg << '"';
  }
}

// The file can be read but not written, and the run stops with exit status 1 and the report on
// standard output in place of the help screen or a batch.
TEST(Entry, ASettingsFileThatCannotBeWrittenEndsTheRunWithTheReport) {
  Program p;
  const std::string before = "[OPERATION_LAST]\r\nOperation=OLD\r\n";
  WriteFileText(p.SettingsPath(), before);
  ASSERT_EQ(::chmod(p.SettingsPath().c_str(), 0444), 0);
  const Program::Result r = p.Run({"rot_90", "*.jpg"});
  EXPECT_EQ(r.exitStatus, 1);
  // The code location differs between builds, so any eight hexadecimal digits are accepted. The
  // path is put into the pattern with a backslash before each special character, so that the dot
  // of plorix.ini matches only a dot. The first line ends in LF alone, the last in CR LF.
  const std::regex report(
      "Exception Exception in module plorix at [0-9A-F]{8}\\.\n"
      "Unable to write to " +
      std::regex_replace(p.SettingsPath(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\\.\r\n");
  EXPECT_TRUE(std::regex_match(r.out, report)) << r.out;
  // Nothing was recorded: the run ended before the command line was looked at.
  EXPECT_EQ(ReadFileText(p.SettingsPath()), before);
}

// Unlike a settings file that is read-only, a folder in which the probe file cannot be made does
// not end the run: the request is answered as usual and only the recording is left out.
TEST(Entry, AFolderThatCannotBeWrittenLeavesTheSettingsAsTheyWere) {
  Program p;
  const std::string before = "[JPG]\r\nCompressionQuality=4\r\n";
  WriteFileText(p.SettingsPath(), before);
  // A folder that already has the probe file's name keeps the program from creating that file,
  // whatever the rights of the user who runs the test.
  ASSERT_EQ(::mkdir((p.Dir() + "/~!789.~~~").c_str(), 0755), 0);  // the probe fails
  const Program::Result r = p.Run({"foo", "*.jpg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kHelpScreen);
  // Unchanged to the byte: the request is not recorded, and the out-of-range quality 4 stays as it
  // was written.
  EXPECT_EQ(ReadFileText(p.SettingsPath()), before);
}

// "?" is no operation, so it brings up the help screen; the third argument of Run sets the locale
// for the child process.
TEST(Entry, TheHelpScreenIsTheSameInAUtf8Locale) {
  Program p;
  const Program::Result r = p.Run({"?"}, "", {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kHelpScreen);
}

}  // namespace
}  // namespace plorix
