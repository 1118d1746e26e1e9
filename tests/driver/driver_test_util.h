// Helpers the driver's tests share: the sound photo most runs start from,
// the error report as the console shows it, pictures written out plainly
// with libjpeg-turbo's tools as the reference, a run on a terminal, and what
// the tests lean on.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace plorix::drivertest {

// A sound colour photo.
inline test::Bytes Photo(int width, int height, unsigned seed = 1) {
  test::JpegOptions options;
  options.quality = 92;
  return test::EncodeJpeg(test::PhotoLike(width, height, seed), options);
}

// The report as the program writes it, its code location masked as
// test::MaskedReport masks it.
inline std::string Report(const std::string& className, const std::string& message) {
  return "Exception " + className + " in module plorix at XXXXXXXX.\n" + message + ".\r\n";
}

// What standard error says after every help screen, before the reason the
// arguments made no batch, for the settings file at `settingsPath`.
inline std::vector<std::string> HelpNoteLines(const std::string& settingsPath) {
  return {"plorix: the settings file is " + settingsPath,
          "plorix: keys you may add to its [SAVE] section:",
          "plorix:   YesKeepMetadata=1     outputs keep the camera's EXIF, GPS and colour profile",
          "plorix:   YesAutoOrient=1       photos are turned upright first, as viewers show them",
          "plorix:   YesKeepFileTime=1     outputs keep their photo's modification time",
          "plorix:   YesGoOnAfterError=1   a file that cannot be read or converted ends no batch",
          "plorix:   YesSmoothDownscale=1  div_2 to div_16 average the pixels they merge",
          "plorix:   YesLossless=1         flips and turns move the JPEG's blocks: no quality lost",
          "plorix:   YesRecursive=1        the mask is matched in its folder and in every folder below",
          "plorix:   YesDropLocation=1     kept metadata leaves out the GPS position and place names",
          "plorix:   OutputFolder=DIR      outputs go under DIR, in the folders their photos have below the mask's",
          "plorix: options before the operation, for this run only (plorix --keep-metadata rot_90 '*.jpg'):",
          "plorix:   --keep-metadata    as YesKeepMetadata=1",
          "plorix:   --auto-orient      as YesAutoOrient=1",
          "plorix:   --keep-file-time   as YesKeepFileTime=1",
          "plorix:   --go-on            as YesGoOnAfterError=1",
          "plorix:   --smooth           as YesSmoothDownscale=1",
          "plorix:   --lossless         as YesLossless=1",
          "plorix:   --overwrite        as YesOverwrite=1",
          "plorix:   --jobs N           as the variable PLORIX_JOBS=N",
          "plorix:   --out DIR          as OutputFolder=DIR",
          "plorix:   --recursive        as YesRecursive=1",
          "plorix:   --skip-done        a photo whose output is there and no older is skipped",
          "plorix:   --drop-location    as YesDropLocation=1",
          "plorix:   --files-from LIST  the files of LIST (- for standard input), one a line, instead of a mask",
          "plorix:   --null             the paths of --files-from are separated by NUL bytes, not lines",
          "plorix:   --shard K/N        only the files whose path hashes to share K of N",
          "plorix:   --report FILE      a JSON line per file appended to FILE",
          "plorix: also the operation upright: each photo turned as its EXIF Orientation says, so that it shows "
          "upright without it",
          "plorix: also the operation fit_<N>: each photo scaled down so that its longer side is N pixels "
          "(fit_<W>x<H>: to fit W x H), never enlarged",
          "plorix: rot_90 turns counter-clockwise; for a quarter turn clockwise use rot_270",
          "plorix: quote a mask with * or ? (plorix flip_horz '*.jpg'), or a shell expands it before plorix sees it"};
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The line above and below every batch on standard output, the lines that
// open a batch and those that close one that ran to its end.
inline const std::string kSeparator(32, '=');
inline const std::string kOpening = kSeparator + "\r\nStart\r\n";
inline const std::string kClosing = "Finish\r\n" + kSeparator + "\r\n";

// What standard output holds: the batch's lines, then the closing lines or
// the error report (code location masked).
inline std::string Console(const std::vector<std::string>& fileLines, const std::string& report = "") {
  std::string out = kOpening;
  for (const std::string& line : fileLines) out += line + "\r\n";
  if (report.empty()) return out + kClosing;
  return out + report;
}

// An operation's code as it stands in an output's name (flip_horz: FLIP_HORZ).
inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A photo cut in its scan data (six tenths of it kept), and the lines
// standard error gives it: the segment cut short, then the file.
inline test::Bytes CutInScan(const test::Bytes& jpeg) {
  return test::Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 6 / 10));
}
inline const std::string kSegmentEnds =
    "corrupt data: a data segment ends early; that part of the picture comes out flat grey";
inline const std::string kCutEarly =
    "the file ends early: the missing part of the picture comes out flat grey in the output";

// Half to even for a quotient of non-negative integers: a downscaled size.
inline int RoundedQuotient(int a, int n) {
  const int q = a / n, r = a % n;
  return 2 * r > n || (2 * r == n && q % 2 == 1) ? q + 1 : q;
}

// Whether strace can trace a child here (a sandbox may forbid it).
inline bool StraceWorks() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// Runs a command line of the reference tools (djpeg, cjpeg, exiftool...);
// one that fails fails the test.
inline void RunTool(const std::string& command) { ASSERT_EQ(test::RunShell(command), 0) << command; }

// ---- pixels written out plainly ----------------------------------------------

// A picture of three bytes a pixel (red, green, blue), row by row.
struct Picture {
  int width = 0, height = 0;
  test::Bytes rgb;
  bool operator==(const Picture&) const = default;
};

// A PNM file as djpeg writes it, brought to three bytes a pixel.
inline Picture ReadPicture(const std::string& path) {
  test::Image image = test::ReadPnm(path);
  EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height * 3) << path;
  return {image.width, image.height, std::move(image.pixels)};
}

// The picture as a P6 file, for cjpeg.
inline void WritePicture(const std::string& path, const Picture& p) {
  test::WritePpm(path, {p.width, p.height, 3, p.rgb});
}

// A width x height picture whose pixel (x, y) is pixel from(x, y) of `s`.
template <class F>
Picture Map(const Picture& s, int width, int height, F from) {
  Picture t{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto [sx, sy] = from(x, y);
      const std::size_t at = (static_cast<std::size_t>(sy) * s.width + sx) * 3;
      t.rgb.insert(t.rgb.end(), s.rgb.begin() + at, s.rgb.begin() + at + 3);
    }
  return t;
}

// What a viewer shows of stored pixels with the EXIF Orientation `o`.
inline Picture Upright(const Picture& s, int o) {
  const int w = s.width, h = s.height;
  using P = std::pair<int, int>;
  switch (o) {
    case 2: return Map(s, w, h, [&](int x, int y) { return P{w - 1 - x, y}; });
    case 3: return Map(s, w, h, [&](int x, int y) { return P{w - 1 - x, h - 1 - y}; });
    case 4: return Map(s, w, h, [&](int x, int y) { return P{x, h - 1 - y}; });
    case 5: return Map(s, h, w, [&](int x, int y) { return P{y, x}; });
    case 6: return Map(s, h, w, [&](int x, int y) { return P{y, h - 1 - x}; });  // 90 clockwise
    case 7: return Map(s, h, w, [&](int x, int y) { return P{w - 1 - y, h - 1 - x}; });
    case 8: return Map(s, h, w, [&](int x, int y) { return P{w - 1 - y, x}; });  // 90 counter-clockwise
    default: return s;
  }
}

// The operation on pixels; to_bmp and an unknown name leave them.
inline Picture Operate(const Picture& s, const std::string& op) {
  if (op == "flip_horz") return Upright(s, 2);
  if (op == "flip_vert") return Upright(s, 4);
  if (op == "rot_90") return Upright(s, 8);
  if (op == "rot_180") return Upright(s, 3);
  if (op == "rot_270") return Upright(s, 6);
  if (op.rfind("div_", 0) == 0) {
    const int f = std::stoi(op.substr(4));
    return Map(s, RoundedQuotient(s.width, f), RoundedQuotient(s.height, f), [&](int x, int y) {
      return std::pair<int, int>{x * f, y * f};
    });
  }
  return s;
}

// A picture whose every pixel differs, to tell turns apart.
inline Picture Labelled(int w, int h) {
  Picture p{w, h, {}};
  for (int i = 0; i < w * h; ++i) p.rgb.insert(p.rgb.end(), {static_cast<std::uint8_t>(i), 0, 0});
  return p;
}

// How the reference output is made: the source's EXIF Orientation applied
// first; a grayscale source decoded quantized to 236 levels, as the program
// decodes it; the output written progressive.
struct Reference {
  int orientation = 1;
  bool gray = false;
  bool progressive = false;
};

// djpeg, the picture turned upright and operated on, cjpeg at `quality`:
// libjpeg-turbo's tools with the test's own pixels.
inline test::Bytes ReferenceJpeg(const std::string& source, const std::string& op, int quality, const Reference& how,
                                 const test::TempDir& work) {
  const std::string pnm = work / "ref.pnm", ppm = work / "ref.ppm", jpg = work / "ref.jpg";
  RunTool("djpeg " + std::string(how.gray ? "-colors 236 " : "") + "-outfile '" + pnm + "' '" + source + "'");
  WritePicture(ppm, Operate(Upright(ReadPicture(pnm), how.orientation), op));
  RunTool("cjpeg -baseline -quality " + std::to_string(quality) + (how.progressive ? " -progressive" : "") +
          " -outfile '" + jpg + "' '" + ppm + "'");
  return test::ReadFileBytes(jpg);
}

// ---- a run on a terminal ----------------------------------------------------

struct TerminalRun {
  test::ChildResult result;
  std::string screen;  // every byte the terminal received, in order
};

// Runs the program with standard error on a pseudo-terminal, as a person at
// a console sees it (a line feed arrives as CR LF); with `bothStreams`
// standard output goes there too and the terminal is raw, so that the bytes
// arrive as written.
inline TerminalRun RunOnTerminal(const std::string& exe, test::ChildOptions options, bool bothStreams = false) {
  TerminalRun run;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << errno;
    return run;
  }
  if (bothStreams) {
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    options.stdoutMode = test::ChildOptions::Stdout::Given;
    options.stdoutFd = slave;
  }
  options.stderrFd = slave;
  run.result = test::RunChild(exe, options);
  ::close(slave);
  // What the child wrote waits in the terminal until it is read; once it is
  // read and no one holds the other end, the read fails (EIO).
  char buf[512];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) run.screen.append(buf, static_cast<std::size_t>(n));
  ::close(master);
  return run;
}

// ---- a folder's whole content ------------------------------------------------

// What a file holds, or where a link leads; a folder is marked by its
// trailing "/" in the map below.
struct Entry {
  test::Bytes bytes;
  std::string link;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// Every file, folder and link below `root` by its path from there; links are
// not followed.
inline Snapshot SnapshotOf(const std::string& root) {
  namespace fs = std::filesystem;
  Snapshot all;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    Entry entry;
    if (e.is_symlink()) {
      entry.link = fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      all[name + "/"] = entry;
      continue;
    } else {
      entry.bytes = test::ReadFileBytes(e.path().string());
    }
    all[name] = std::move(entry);
  }
  return all;
}

// The paths of a snapshot, in order.
inline std::vector<std::string> PathsOf(const Snapshot& snapshot) {
  std::vector<std::string> paths;
  for (const auto& [path, entry] : snapshot) paths.push_back(path);
  return paths;
}

}  // namespace plorix::drivertest
