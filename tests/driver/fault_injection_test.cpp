// Failing machines and hostile inputs, end to end with the real executable.
// Every case checks the console text (the report in its exact form), the
// exit status, and that nothing is lost: every source byte-identical, no
// temporary file left, no partial output.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec_test_util.h"
#include "driver_test_util.h"
#include "os/posix/cgroup.h"
#include "runtime/dir_search.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using codectest::Cut;
using codectest::FindMarker;
using codectest::Patched;
using codectest::WithoutQuantizationTables;
using drivertest::CutInScan;
using drivertest::kClosing;
using drivertest::kOpening;
using drivertest::Photo;
using drivertest::Report;
using test::Bytes;
using test::ChildOptions;
using test::ChildResult;

// What a folder holds: file name -> content (size and hash); folders (with
// the names inside), FIFOs and sockets by kind.
using Tree = std::map<std::string, std::string>;

std::string Digest(const std::string& content) {
  return std::to_string(content.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(content));
}

Tree Snapshot(const std::string& dir) {
  Tree tree;
  for (const std::string& name : test::ListDir(dir)) {
    struct stat st {};
    const std::string path = dir + "/" + name;
    ::lstat(path.c_str(), &st);
    if (S_ISREG(st.st_mode))
      tree[name] = Digest(test::ReadFileText(path));
    else if (S_ISDIR(st.st_mode)) {
      std::string names;
      for (const std::string& inside : test::ListDir(path)) names += (names.empty() ? "" : ",") + inside;
      tree[name] = "<folder " + names + ">";
    } else
      tree[name] = "<special>";
  }
  return tree;
}

// Same names and bytes, apart from the outputs expected to be new.
void ExpectOnlyAdded(const Tree& before, const std::string& dir, const std::vector<std::string>& added) {
  Tree after = Snapshot(dir);
  for (const std::string& name : added) {
    EXPECT_TRUE(after.count(name)) << "missing output " << name;
    after.erase(name);
  }
  EXPECT_EQ(after, before) << "sources changed or something else was left in " << dir;
}

// A complete output: a JPEG file that decodes to the size given.
void ExpectCompleteJpeg(const std::string& path, int width, int height) {
  const Bytes bytes = test::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 4u) << path;
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF) << path;
  EXPECT_EQ(bytes[bytes.size() - 1], 0xD9) << path;
  const test::Image image = test::DecodeJpeg(bytes);
  EXPECT_EQ(image.width, width);
  EXPECT_EQ(image.height, height);
}

ChildOptions In(const std::string& folder) {
  ChildOptions options;
  options.cwd = folder;
  return options;
}

class FaultTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const Bytes& bytes) { test::WriteFileBytes(photos_ / name, bytes); }
  void Settings(const std::string& text) { test::WriteFileText(program_.SettingsPath(), text); }

  ChildResult Run(const std::vector<std::string>& args, ChildOptions options = {}) {
    options.args = args;
    if (options.cwd.empty()) options.cwd = photos_.Path();
    ChildResult r = test::RunChild(program_.Exe(), options);
    EXPECT_FALSE(r.hung) << "the program did not end";
    EXPECT_EQ(r.signal, 0) << "the program was killed by signal " << r.signal;
    r.out = test::MaskedReport(r.out);
    return r;
  }

  test::Program program_;
  test::TempDir photos_;
};

// The disk fills while the output that replaces its own source is written:
// the source survives whole, and the report names the write error.
TEST_F(FaultTest, DiskFullWhileAnOutputReplacesItsSource) {
  Settings("[SAVE]\r\nYesAddOperToFileName=0\r\nYesOverwrite=1\r\n");
  // At the run's quality 70 the outputs come to about 30 kB each.
  Put("a.jpg", Photo(1000, 800));
  Put("b.jpg", Photo(1000, 800, 2));
  const Tree before = Snapshot(photos_.Path());
  for (const std::string op : {"flip_horz", "rot_90", "to_bmp"}) {
    SCOPED_TRACE(op);
    ChildOptions options;
    options.fileSizeLimit = 8192;  // the settings file fits, no picture does
    const ChildResult r = Run({op, "*.jpg"}, options);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kOpening + Report("EWriteError", "Stream write error"));
    ExpectOnlyAdded(before, photos_.Path(), {});
  }
}

// Root ignores permission bits, so a read-only view of the folder stands in
// for one that cannot be written.
TEST_F(FaultTest, OutputFolderNotWritable) {
  Put("a.jpg", Photo(40, 30));
  const Tree before = Snapshot(photos_.Path());
  ChildOptions options;
  if (::geteuid() == 0) {
    if (!test::ReadOnlyViewsAvailable()) GTEST_SKIP() << "no read-only bind mounts here (needs root)";
    options.readOnlyFolder = photos_.Path();
  } else {
    ASSERT_EQ(::chmod(photos_.Path().c_str(), 0555), 0);
  }
  for (const auto& [op, output] :
       std::map<std::string, std::string>{{"flip_vert", "a~FLIP_VERT.jpg"}, {"to_bmp", "a~TO_BMP.bmp"}}) {
    SCOPED_TRACE(op);
    const ChildResult r = Run({op, "*.jpg"}, options);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kOpening + Report("EFCreateError", "Cannot create file " + output));
  }
  ::chmod(photos_.Path().c_str(), 0755);
  ExpectOnlyAdded(before, photos_.Path(), {});
}

TEST_F(FaultTest, OutputNameHeldByReadOnlyFileOrFolder) {
  Settings("[SAVE]\r\nYesOverwrite=1\r\n");
  Put("a.jpg", Photo(40, 30));
  Put("a~DIV_2.jpg", Bytes{'o', 'l', 'd'});
  ASSERT_EQ(::chmod((photos_ / "a~DIV_2.jpg").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir((photos_ / "a~ROT_180.jpg").c_str(), 0755), 0);
  test::WriteFileText(photos_ / "a~ROT_180.jpg/inside", "kept");
  const Tree before = Snapshot(photos_.Path());

  ChildResult r = Run({"div_2", "a.jpg"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, kOpening + Report("EFCreateError", "Cannot create file a~DIV_2.jpg"));
  // A folder holds its name whether overwriting is on or off.
  for (const char* overwrite : {"1", "0"}) {
    Settings(std::string("[SAVE]\r\nYesOverwrite=") + overwrite + "\r\n");
    r = Run({"rot_180", "a.jpg"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kOpening + Report("EFCreateError", "Cannot create file a~ROT_180.jpg"));
  }
  ExpectOnlyAdded(before, photos_.Path(), {});
  EXPECT_EQ(test::ReadFileText(photos_ / "a~ROT_180.jpg/inside"), "kept");
}

// The first settings write fails: the report, before the command line is
// looked at, and nothing else.
TEST_F(FaultTest, SettingsFileThatCannotBeWrittenEndsTheRunFirst) {
  Put("a.jpg", Photo(40, 30));
  const Tree photos = Snapshot(photos_.Path());
  const std::string expected = Report("Exception", "Unable to write to " + program_.SettingsPath());

  Settings("[SAVE]\r\nYesOverwrite=1\r\n");
  ASSERT_EQ(::chmod(program_.SettingsPath().c_str(), 0444), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"flip_horz", "*.jpg"}, std::vector<std::string>{}}) {
    const ChildResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, expected);
  }
  EXPECT_EQ(test::ReadFileText(program_.SettingsPath()), "[SAVE]\r\nYesOverwrite=1\r\n");
  ASSERT_EQ(::unlink(program_.SettingsPath().c_str()), 0);

  ASSERT_EQ(::mkdir(program_.SettingsPath().c_str(), 0755), 0);
  const ChildResult r = Run({"flip_horz", "*.jpg"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(test::ListDir(program_.SettingsPath()).empty());
  ExpectOnlyAdded(photos, photos_.Path(), {});
  EXPECT_EQ(test::ListDir(program_.Dir()), (std::vector<std::string>{"plorix", "plorix.ini"}));
  ASSERT_EQ(::rmdir(program_.SettingsPath().c_str()), 0);

  // A FIFO with no writer is a file that cannot be read: it is opened without
  // waiting, refused, and stays as it was. (The limit on the run only guards
  // the suite against a hang.)
  ASSERT_EQ(::mkfifo(program_.SettingsPath().c_str(), 0644), 0);
  ChildOptions guard;
  guard.hangSeconds = 60;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"flip_horz", "*.jpg"}, std::vector<std::string>{}}) {
    const ChildResult f = Run(args, guard);
    EXPECT_EQ(f.exitStatus, 1);
    EXPECT_EQ(f.out, expected);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(program_.SettingsPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ExpectOnlyAdded(photos, photos_.Path(), {});
}

// On a read-only file system every settings write is skipped silently and
// the batch runs with the values read: quality 60, no operation in the
// name, no overwriting (so the output takes the next free name).
TEST_F(FaultTest, ReadOnlyProgramFolderRunsWithTheValuesRead) {
  if (!test::ReadOnlyViewsAvailable()) GTEST_SKIP() << "no read-only bind mounts here (needs root)";
  const std::string ini = "[JPG]\r\nCompressionQuality=60\r\n[SAVE]\r\nYesAddOperToFileName=0\r\nYesOverwrite=0\r\n";
  Settings(ini);
  Put("a.jpg", Photo(48, 32));
  const Tree before = Snapshot(photos_.Path());
  ChildOptions options;
  options.readOnlyFolder = program_.Dir();
  const ChildResult r = Run({"rot_270", "*.jpg"}, options);
  ASSERT_FALSE(r.setupFailed);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kOpening + "a-1.jpg  -> Ok\r\n" + kClosing);
  EXPECT_EQ(test::ReadFileText(program_.SettingsPath()), ini);
  EXPECT_EQ(test::ListDir(program_.Dir()), (std::vector<std::string>{"plorix", "plorix.ini"}));
  ExpectOnlyAdded(before, photos_.Path(), {"a-1.jpg"});

  // The same run where the settings can be written gives the same bytes.
  test::TempDir again;
  test::WriteFileBytes(again / "a.jpg", test::ReadFileBytes(photos_ / "a.jpg"));
  const ChildResult w = Run({"rot_270", "*.jpg"}, In(again.Path()));
  EXPECT_EQ(w.exitStatus, 0);
  EXPECT_EQ(test::ReadFileBytes(again / "a-1.jpg"), test::ReadFileBytes(photos_ / "a-1.jpg"));
}

// A source replaced by a folder after the listing. The program is held on
// its first result line by a full pipe until the folder is in place, so the
// order is certain without timing.
TEST_F(FaultTest, SourceReplacedByFolderAfterListing) {
  // Replaced once the first output has its name: "before it is read" only
  // one file after the other (image threads may have read it already).
  const test::ScopedEnvironment sequential("PLORIX_JOBS", "1");
  struct Case {
    std::string op, first;
    int exitStatus;
    std::string rest;
  };
  const Case cases[] = {
      {"to_bmp", "a~TO_BMP.bmp", 0, "b.jpg  -> Error\r\nc~TO_BMP.bmp  -> Ok\r\n" + kClosing},
      {"flip_horz", "a~FLIP_HORZ.jpg", 1, Report("EFOpenError", "Cannot open file b.jpg")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    test::TempDir dir;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) test::WriteFileBytes(dir / name, Photo(24, 16));
    test::FullPipe pipe(kOpening.size());
    if (!pipe.Ready()) GTEST_SKIP() << "pipe capacity cannot be set";
    std::string out;
    ChildOptions options;
    options.cwd = dir.Path();
    pipe.GiveTo(options);
    options.whileRunning = [&](int pid) {
      pipe.CloseWriteEnd();
      EXPECT_TRUE(test::WaitForName(dir.Path(), c.first, pid)) << "the program ended first";
      ::unlink((dir / "b.jpg").c_str());
      ::mkdir((dir / "b.jpg").c_str(), 0755);
      test::WriteFileText(dir / "b.jpg/x", "x");
      out = pipe.ReadToEnd();
    };
    const ChildResult r = Run({c.op, "*.jpg"}, options);
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_EQ(test::MaskedReport(out), kOpening + c.first + "  -> Ok\r\n" + c.rest);
    Tree expected{{"a.jpg", Digest(test::ReadFileText(dir / "a.jpg"))},
                  {"b.jpg", "<folder x>"},
                  {"c.jpg", Digest(test::ReadFileText(dir / "c.jpg"))}};
    std::vector<std::string> outputs{c.first};
    if (c.exitStatus == 0) outputs.push_back("c~TO_BMP.bmp");
    ExpectOnlyAdded(expected, dir.Path(), outputs);
  }
}

// A listed source that becomes a FIFO without a writer before it is read
// gives what a source that vanished gives, with one image thread and with
// two. The second source is the first one's output name (overwriting on), so
// it is read only after that output is named and its line printed; the line
// is held by a full pipe until the swap is done, so the order is certain.
TEST_F(FaultTest, SourceSwappedForAFifoGivesWhatAVanishedOneGives) {
  Settings("[SAVE]\r\nYesOverwrite=1\r\n");
  for (const std::string jobs : {"1", "2"}) {
    for (const bool fifo : {false, true}) {
      SCOPED_TRACE(jobs + (fifo ? " jobs, FIFO" : " jobs, vanished"));
      const test::ScopedEnvironment threads("PLORIX_JOBS", jobs);
      test::TempDir dir;
      test::WriteFileBytes(dir / "a.jpg", Photo(24, 16));
      test::WriteFileBytes(dir / "a~FLIP_HORZ.jpg", Photo(24, 16, 2));
      test::FullPipe pipe(kOpening.size());
      if (!pipe.Ready()) GTEST_SKIP() << "pipe capacity cannot be set";
      const std::string held = dir / "a~FLIP_HORZ.jpg";
      std::string out;
      ChildOptions options;
      options.cwd = dir.Path();
      pipe.GiveTo(options);
      options.hangSeconds = 60;  // a guard against a hang, not the verdict
      struct stat listed {};
      ASSERT_EQ(::stat(held.c_str(), &listed), 0);
      options.whileRunning = [&](int pid) {
        pipe.CloseWriteEnd();
        // The first output takes the second source's name (a new file):
        // then the program waits on its line until this side reads.
        test::WaitForFolder(dir.Path(), pid, [&] {
          struct stat now {};
          return ::stat(held.c_str(), &now) == 0 && now.st_ino != listed.st_ino;
        });
        ::unlink(held.c_str());
        if (fifo) ::mkfifo(held.c_str(), 0644);
        out = pipe.ReadToEnd();
      };
      const ChildResult r = Run({"flip_horz", "a*.jpg"}, options);
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(test::MaskedReport(out),
                kOpening + "a~FLIP_HORZ.jpg  -> Ok\r\n" + Report("EFOpenError", "Cannot open file a~FLIP_HORZ.jpg"));
      EXPECT_EQ(test::ListDir(dir.Path()),
                fifo ? (std::vector<std::string>{"a.jpg", "a~FLIP_HORZ.jpg"}) : std::vector<std::string>{"a.jpg"});
    }
  }
}

// Reading a FIFO would wait for a writer for ever; a socket cannot be read.
TEST_F(FaultTest, FifoAndSocketNamedJpgAreNeverOpened) {
  Put("a.jpg", Photo(24, 16));
  ASSERT_EQ(::mkfifo((photos_ / "p.jpg").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = photos_ / "s.jpg";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const Tree before = Snapshot(photos_.Path());

  ChildOptions quick;
  quick.hangSeconds = 60;
  ChildResult r = Run({"flip_horz", "*.jpg"}, quick);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kOpening + "a~FLIP_HORZ.jpg  -> Ok\r\n" + kClosing);
  for (const std::string name : {"p.jpg", "s.jpg"}) {
    for (const std::string op : {"to_bmp", "rot_90"}) {
      r = Run({op, name}, quick);
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.out, kOpening + "Files not found : " + name + "\r\n" + kClosing);
    }
  }
  ::close(sock);
  ExpectOnlyAdded(before, photos_.Path(), {"a~FLIP_HORZ.jpg"});
}

// Damaged and foreign files: the codes the codec gives for each, or a normal
// result where libjpeg completes the picture. Each file goes after a good
// one, which shows that the batch stops at the bad one and keeps the rest.
TEST_F(FaultTest, DamagedAndForeignFiles) {
  const Bytes good = Photo(64, 48);
  const std::size_t sof = FindMarker(good, 0xC0);
  const std::size_t dqt = FindMarker(good, 0xDB);
  const std::size_t sos = FindMarker(good, 0xDA);
  ASSERT_TRUE(sof != std::string::npos && dqt != std::string::npos && sos != std::string::npos);
  Bytes unknownMarker = good;
  const std::uint8_t segment[] = {0xFF, 0xF1, 0x00, 0x04, 0x00, 0x00};
  unknownMarker.insert(unknownMarker.begin() + static_cast<std::ptrdiff_t>(sof), segment, segment + 6);
  Bytes corrupt = good;
  for (std::size_t i = sos + 40; i + 2 < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  const std::string text = "this is a letter, not a picture\n";

  struct Case {
    const char* what;
    Bytes bytes;
    std::string code;  // "" for a file that converts
  };
  const Case cases[] = {
      {"cut in the scan data", CutInScan(good), ""},
      {"damaged entropy-coded data", corrupt, ""},
      {"cut before the frame", Cut(good, dqt), "50"},
      {"cut inside the frame header", Cut(good, sof + 6), "9"},
      {"12-bit samples", Patched(good, sof + 4, {12}), "13"},
      {"lossless frame", Patched(good, sof + 1, {0xC3}), "59"},
      {"width and height over 65500", Patched(good, sof + 5, {0xFF, 0xFF, 0xFF, 0xFF}), "40"},
      {"unknown marker", unknownMarker, "67"},
      {"a text file", Bytes(text.begin(), text.end()), "52"},
  };
  for (const Case& c : cases) {
    for (const std::string op : {"flip_horz", "to_bmp"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + op);
      test::TempDir dir;
      test::WriteFileBytes(dir / "a.jpg", good);
      test::WriteFileBytes(dir / "b.jpg", c.bytes);
      test::WriteFileBytes(dir / "empty.jpg", {});
      const Tree before = Snapshot(dir.Path());
      const ChildResult r = Run({op, "*.jpg"}, In(dir.Path()));
      const std::string suffix = op == "to_bmp" ? "~TO_BMP.bmp" : "~FLIP_HORZ.jpg";
      const std::string first = "a" + suffix + "  -> Ok\r\n";
      if (c.code.empty()) {
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, kOpening + first + "b" + suffix + "  -> Ok\r\n" + kClosing);
        ExpectOnlyAdded(before, dir.Path(), {"a" + suffix, "b" + suffix});
        if (op == "flip_horz") ExpectCompleteJpeg(dir / ("b" + suffix), 64, 48);
      } else {
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, kOpening + first + Report("EJPEG", "JPEG error #" + c.code));
        ExpectOnlyAdded(before, dir.Path(), {"a" + suffix});
      }
    }
  }
}

// A downscale decodes what it keeps and passes over the rest, yet it must
// fail exactly where decoding the whole picture fails: damage after the last
// row it keeps, or a file it would refuse for its size, give the decoder's
// report. A damaged file goes first and a sound one after it, so a run that
// wrongly goes on shows in the console and in the folder.
TEST_F(FaultTest, DownscalesFailWhereAWholeDecodeFails) {
  const Bytes good = Photo(48, 40);
  const std::size_t sos = FindMarker(good, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  const Bytes tail(good.begin() + static_cast<std::ptrdiff_t>(sos), good.end() - 2);
  Bytes unknownMarker = good;
  const std::uint8_t segment[] = {0xFF, 0xF1, 0x00, 0x04, 0x00, 0x00};
  unknownMarker.insert(unknownMarker.end() - 2, segment, segment + 6);
  Bytes secondScan = good;
  secondScan.insert(secondScan.end() - 2, tail.begin(), tail.end());
  const Bytes cut = CutInScan(good);

  struct Case {
    const char* what;
    Bytes bytes;
    std::string code;  // "" for a file that converts
    std::vector<std::string> ops;
  };
  const std::vector<std::string> all = {"flip_horz", "to_BMP", "div_2", "div_16"};
  const Case cases[] = {
      {"unknown marker before the end marker", unknownMarker, "67", all},
      {"second scan in a sequential file", secondScan, "34", all},
      {"no quantization tables", WithoutQuantizationTables(good), "51", all},
      {"cut inside the scan", cut, "", all},
      // Too small for either downscale: the decode comes first and fails.
      {"2x9 without quantization tables",
       WithoutQuantizationTables(Photo(2, 9)),
       "51",
       {"flip_horz", "div_2", "div_16"}},
  };
  const std::map<std::string, std::string> suffix = {
      {"flip_horz", "~FLIP_HORZ.jpg"}, {"to_BMP", "~TO_BMP.bmp"}, {"div_2", "~DIV_2.jpg"}, {"div_16", "~DIV_16.jpg"}};
  for (const Case& c : cases) {
    for (const std::string& op : c.ops) {
      SCOPED_TRACE(std::string(c.what) + ", " + op);
      test::TempDir dir;
      test::WriteFileBytes(dir / "a.jpg", c.bytes);
      test::WriteFileBytes(dir / "b.jpg", good);
      const Tree before = Snapshot(dir.Path());
      const ChildResult r = Run({op, "*.jpg"}, In(dir.Path()));
      const std::string& s = suffix.at(op);
      if (c.code.empty()) {
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, kOpening + "a" + s + "  -> Ok\r\n" + "b" + s + "  -> Ok\r\n" + kClosing);
        ExpectOnlyAdded(before, dir.Path(), {"a" + s, "b" + s});
        const int factor = op == "div_2" ? 2 : op == "div_16" ? 16 : 1;
        // 40 / 16 = 2.5 rounds to 2.
        if (op != "to_BMP") ExpectCompleteJpeg(dir / ("a" + s), 48 / factor, factor == 16 ? 2 : 40 / factor);
      } else {
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, kOpening + Report("EJPEG", "JPEG error #" + c.code));
        ExpectOnlyAdded(before, dir.Path(), {});
      }
    }
  }
}

// A file whose scans go past 500 is refused before its work grows with them;
// up to 500 it converts. A sound progressive file (ten scans) goes first.
TEST_F(FaultTest, FilesWithTooManyScansAreRefused) {
  test::JpegOptions progressive;
  progressive.progressive = true;
  const Bytes sound = test::EncodeJpeg(test::PhotoLike(40, 32), progressive);
  ASSERT_EQ(test::ScanCount(sound), 10);
  const Bytes tiny = test::EncodeJpeg(test::PhotoLike(8, 8, 3), progressive);
  for (const int scans : {500, 501}) {
    for (const std::string op : {"flip_horz", "div_2"}) {
      SCOPED_TRACE(std::to_string(scans) + " scans, " + op);
      test::TempDir dir;
      test::WriteFileBytes(dir / "a.jpg", sound);
      test::WriteFileBytes(dir / "b.jpg", test::WithScanCount(tiny, scans));
      const Tree before = Snapshot(dir.Path());
      const ChildResult r = Run({op, "*.jpg"}, In(dir.Path()));
      const std::string s = op == "div_2" ? "~DIV_2.jpg" : "~FLIP_HORZ.jpg";
      const std::string first = kOpening + "a" + s + "  -> Ok\r\n";
      if (scans <= 500) {
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, first + "b" + s + "  -> Ok\r\n" + kClosing);
        ExpectOnlyAdded(before, dir.Path(), {"a" + s, "b" + s});
      } else {
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, first + Report("EJPEG", "JPEG error #1000"));
        ExpectOnlyAdded(before, dir.Path(), {"a" + s});
      }
    }
  }
}

// Empty files are never listed: alone they are "not found".
TEST_F(FaultTest, EmptyJpgIsNotListed) {
  Put("empty.jpg", {});
  const ChildResult r = Run({"to_bmp", "empty.jpg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, kOpening + "Files not found : empty.jpg\r\n" + kClosing);
  EXPECT_EQ(test::ListDir(photos_.Path()), std::vector<std::string>{"empty.jpg"});
}

// A header that claims 65500 x 65500 pixels (12.9 GB decoded) under a
// 1 GB address space: a report, never a killed process.
TEST_F(FaultTest, HugeHeaderUnderAMemoryLimitIsReported) {
  if (test::UnderAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  const Bytes huge = codectest::WithSize(Photo(64, 48), 65500, 65500);
  Put("huge.jpg", huge);
  const Tree before = Snapshot(photos_.Path());
  ChildOptions options;
  options.addressSpaceLimit = std::uint64_t{1} << 30;
  for (const std::string op : {"flip_horz", "flip_vert", "rot_90", "div_2", "to_bmp"}) {
    SCOPED_TRACE(op);
    const ChildResult r = Run({op, "huge.jpg"}, options);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.out == kOpening + Report("EOutOfMemory", "Out of memory") ||
                r.out.rfind(kOpening + "Exception EJPEG in module plorix at XXXXXXXX.\nJPEG error #", 0) == 0)
        << r.out;
    ExpectOnlyAdded(before, photos_.Path(), {});
  }
}

// A child control group of this process's own, with a memory limit, made
// for one run and removed when the object goes. Empty `Procs()` and a reason
// where none can be made here (no memory controller, no right to make one).
class ChildCgroup {
 public:
  explicit ChildCgroup(std::uint64_t limitBytes) {
    std::string own;
    bool v2 = false;
    Cgroups().ForEachFolder("memory", [&](const std::string& folder, bool version2) {
      if (own.empty()) {
        own = folder;
        v2 = version2;
      }
    });
    if (own.empty()) {
      reason_ = "no memory controller in this process's control groups";
      return;
    }
    const std::string folder = own + "/plorix-test-" + std::to_string(::getpid());
    if (::mkdir(folder.c_str(), 0755) != 0) {
      reason_ = "cannot make a child control group under " + own + ": " + std::strerror(errno);
      return;
    }
    folder_ = folder;
    const std::string limitFile = folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes");
    if (!WriteText(limitFile, std::to_string(limitBytes))) {
      reason_ = "cannot set " + limitFile;
      return;
    }
    procs_ = folder + "/cgroup.procs";
  }
  ~ChildCgroup() {
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  const std::string& Procs() const { return procs_; }
  const std::string& Reason() const { return reason_; }

 private:
  static bool WriteText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
  }
  std::string folder_, procs_, reason_;
};

// A quarter turn of 8000 x 8000 pixels (a 192 MB frame) in a control group
// limited to 150 MB: the limit is read, and the run ends in the report where
// the kernel would otherwise kill it. The program is started by a shell that
// first moves itself into the group.
TEST_F(FaultTest, ControlGroupLimitBelowTheFrameIsReported) {
  ChildCgroup group(std::uint64_t{150} << 20);
  if (group.Procs().empty()) GTEST_SKIP() << group.Reason();
  test::JpegOptions options;
  options.quality = 75;
  Put("big.jpg", test::EncodeJpeg(test::PhotoLike(8000, 8000), options));
  const Tree before = Snapshot(photos_.Path());
  ChildOptions child;
  child.cwd = photos_.Path();
  child.args = {"-c", "echo $$ > '" + group.Procs() + "' && exec '" + program_.Exe() + "' rot_90 big.jpg"};
  ChildResult r = test::RunChild("/bin/sh", child);
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(test::MaskedReport(r.out), kOpening + Report("EOutOfMemory", "Out of memory"));
  ExpectOnlyAdded(before, photos_.Path(), {});

  // A small photo extended to 1 GB (a sparse file): the bytes after its end
  // of image are never read, so it converts within the group, to the small
  // photo's own output.
  ::unlink((photos_ / "big.jpg").c_str());
  const Bytes small = Photo(64, 48);
  test::TempDir plain;
  test::WriteFileBytes(plain / "sparse.jpg", small);
  ASSERT_EQ(program_.Run({"flip_horz", "sparse.jpg"}, plain.Path()).exitStatus, 0);
  Put("sparse.jpg", small);
  ASSERT_EQ(::truncate((photos_ / "sparse.jpg").c_str(), off_t{1} << 30), 0);
  child.args = {"-c", "echo $$ > '" + group.Procs() + "' && exec '" + program_.Exe() + "' flip_horz sparse.jpg"};
  r = test::RunChild("/bin/sh", child);
  EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal;
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(test::ReadFileBytes(photos_ / "sparse~FLIP_HORZ.jpg"), test::ReadFileBytes(plain / "sparse~FLIP_HORZ.jpg"));
}

// One photo that needs more memory than the limit leaves: from a limit too
// small for it up to one that suffices, every run either converts the photo
// completely or ends in the "Out of memory" report.
TEST_F(FaultTest, MemoryLimitTooSmallForOnePhoto) {
  if (test::UnderAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  Put("big.jpg", Photo(2400, 1800));  // 13 MB decoded
  const Tree before = Snapshot(photos_.Path());
  // The smallest limit under which the program starts at all.
  std::uint64_t floor = 0;
  for (std::uint64_t mb = 8; mb <= 256 && floor == 0; mb += 4) {
    ChildOptions options;
    options.addressSpaceLimit = mb << 20;
    if (Run({}, options).exitStatus == 0) floor = mb;
  }
  ASSERT_NE(floor, 0u) << "the program does not start under 256 MB";
  int reported = 0, converted = 0;
  // Just above the floor the start itself may not fit every time (address
  // layout varies from run to run): the sweep begins a step higher.
  for (std::uint64_t mb = floor + 8; mb <= floor + 168; mb += 8) {
    SCOPED_TRACE(mb);
    ChildOptions options;
    options.addressSpaceLimit = mb << 20;
    const ChildResult r = Run({"rot_90", "big.jpg"}, options);
    if (r.exitStatus == 0) {
      ++converted;
      EXPECT_EQ(r.out, kOpening + "big~ROT_90.jpg  -> Ok\r\n" + kClosing);
      ExpectOnlyAdded(before, photos_.Path(), {"big~ROT_90.jpg"});
      ExpectCompleteJpeg(photos_ / "big~ROT_90.jpg", 1800, 2400);
      ::unlink((photos_ / "big~ROT_90.jpg").c_str());
    } else {
      ++reported;
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(r.out, kOpening + Report("EOutOfMemory", "Out of memory"));
      ExpectOnlyAdded(before, photos_.Path(), {});
    }
  }
  EXPECT_GT(reported, 0) << "no limit was too small for the photo";
  EXPECT_GT(converted, 0) << "no limit was large enough for the photo";
}

TEST_F(FaultTest, ClosedOrBrokenStandardOutput) {
  Put("a.jpg", Photo(24, 16));
  const Tree before = Snapshot(photos_.Path());
  for (const auto mode : {ChildOptions::Stdout::Closed, ChildOptions::Stdout::BrokenPipe}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"flip_horz", "*.jpg"}, std::vector<std::string>{"help"}}) {
      SCOPED_TRACE(args[0] + (mode == ChildOptions::Stdout::Closed ? ", closed" : ", broken pipe"));
      ChildOptions options;
      options.stdoutMode = mode;
      const ChildResult r = Run(args, options);
      EXPECT_EQ(r.exitStatus, 1);
      ExpectOnlyAdded(before, photos_.Path(), {});
      // Nothing meant for the console went into a file opened meanwhile.
      EXPECT_EQ(test::ReadFileText(program_.SettingsPath()).find("===="), std::string::npos);
    }
  }
}

// The program run under ptrace, one thread (PLORIX_JOBS=1), killed at the
// entry of the system call `killAt` of its save (0: never). The save's calls
// are the writes to its output file, counted from 1, and then the call that
// names it (linkat, rename…); no other call counts, so the numbers are the
// same from run to run. The output file is told by the name its descriptor
// has: in `folder`, not `source`. Gives how the program ended and the number
// of the naming call.
struct TracedRun {
  int signal = 0;
  int exitStatus = -1;
  long callsToName = 0;
};

bool NamesAFile(long nr) {
  return nr == SYS_linkat || nr == SYS_renameat2 || nr == SYS_renameat || nr == SYS_rename || nr == SYS_link;
}

bool Writes(long nr) { return nr == SYS_write || nr == SYS_pwrite64 || nr == SYS_writev || nr == SYS_pwritev; }

TracedRun RunTraced(const std::string& exe, const std::vector<std::string>& args, const std::string& folder,
                    const std::string& source, long killAt) {
  std::vector<std::string> argvText{exe};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText{"LC_ALL=C", "PLORIX_JOBS=1"};
  // LeakSanitizer cannot run under a tracer, and would fail the run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  envText.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  TracedRun run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);  // stopped at its exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
  ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  long outputFd = -1;
  bool named = false;
  long calls = 0;
  for (;;) {
    const pid_t tid = ::waitpid(-1, &status, __WALL);
    if (tid < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (tid != pid) continue;
      if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
      break;
    }
    int deliver = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info);
      const long nr = static_cast<long>(info.entry.nr);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && outputFd >= 0 && !named &&
          (NamesAFile(nr) || (Writes(nr) && static_cast<long>(info.entry.args[0]) == outputFd))) {
        ++calls;
        named = NamesAFile(nr);
        if (named) run.callsToName = calls;
        if (calls == killAt) {
          ::kill(pid, SIGKILL);
          continue;
        }
      } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && outputFd < 0 && !info.exit.is_error && info.exit.rval >= 0) {
        char target[4096];
        const std::string fd = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(info.exit.rval);
        const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
        const std::string link = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
        if (link.rfind(folder + "/", 0) == 0 && link.find(source) == std::string::npos) outputFd = info.exit.rval;
      }
    } else if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP) {
      deliver = WSTOPSIG(status);  // a signal of its own: passed on
    }
    ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  return run;
}

// Killed while the output is being written: the folder never shows a
// partial output or a temporary file. The kill comes at chosen system calls
// of the save, found by tracing the program: its first write, one halfway
// through its writing, and the call that would give the output its name
// (all its bytes written by then).
TEST_F(FaultTest, KilledInTheMiddleOfASave) {
  Put("big.jpg", Photo(1200, 800));
  const Tree before = Snapshot(photos_.Path());
  for (const std::string op : {"to_bmp", "flip_horz"}) {
    SCOPED_TRACE(op);
    const std::string output = op == "to_bmp" ? "big~TO_BMP.bmp" : "big~FLIP_HORZ.jpg";
    const TracedRun whole = RunTraced(program_.Exe(), {op, "big.jpg"}, photos_.Path(), "big.jpg", 0);
    ASSERT_EQ(whole.exitStatus, 0);
    ASSERT_GT(whole.callsToName, 1) << "the save was not seen";
    RecordProperty("SaveCalls_" + op, static_cast<int>(whole.callsToName));
    ASSERT_TRUE(test::Exists(photos_ / output));
    ::unlink((photos_ / output).c_str());
    for (const long at : std::set<long>{1, whole.callsToName / 2, whole.callsToName}) {
      SCOPED_TRACE("killed at call " + std::to_string(at) + " of " + std::to_string(whole.callsToName));
      const TracedRun killed = RunTraced(program_.Exe(), {op, "big.jpg"}, photos_.Path(), "big.jpg", at);
      EXPECT_EQ(killed.signal, SIGKILL);
      ExpectOnlyAdded(before, photos_.Path(), {});
      ::unlink((photos_ / output).c_str());
    }
  }
}

// A mask holding part of a UTF-8 character, against a name holding the
// whole character, once made the search loop for ever.
TEST_F(FaultTest, MaskWithPartOfACharacterEnds) {
  EXPECT_FALSE(MatchesMask("\xC3\xA9x", "\xC3*y"));
  EXPECT_TRUE(MatchesMask("\xC3\xA9x", "\xC3*x"));
  Put("\xC3\xA9x.jpg", Photo(16, 16));
  ChildOptions quick;
  quick.hangSeconds = 60;
  const ChildResult r = Run({"div_2", "\xC3*y.jpg"}, quick);
  EXPECT_EQ(r.exitStatus, 0);
  // The console line is in code page 866, where 0xC3 is 0x83.
  EXPECT_EQ(r.out, kOpening + "Files not found : \x83*y.jpg\r\n" + kClosing);
}

}  // namespace
}  // namespace plorix
