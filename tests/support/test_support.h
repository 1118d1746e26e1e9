// Shared test fixtures: temporary folders, file bytes, JPEG fixtures made
// with libjpeg directly, and running the real executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plorix::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under /tmp (or $TMPDIR on POSIX), removed (recursively, after restoring write
// bits) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

// Pixels for fixtures: blue, green, red per pixel, rows top-down, no padding.
struct Image {
  int width = 0;
  int height = 0;
  int components = 3;  // 3 (BGR), 1 (gray) or 4 (cyan, magenta, yellow, black inks)
  Bytes pixels;
};

// A PNM file as djpeg writes it (P6, or P5 gray), as three bytes per pixel
// in the file's order (red, green, blue).
Image ReadPnm(const std::string& path);
// The pixel bytes as they stand written as a P6 file (three bytes per
// pixel, red first) or a P5 file (gray), for cjpeg.
void WritePpm(const std::string& path, const Image& image);

// A deterministic photo-like colour image (smooth gradients and edges).
Image PhotoLike(int width, int height, unsigned seed = 1);
// A gray ramp / pattern image with one component.
Image GrayLike(int width, int height, unsigned seed = 1);

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  bool arithmetic = false;
  bool optimize = false;
  // Four components only: stored as YCCK rather than as the inks, and
  // whether the Adobe marker (libjpeg's default for them) says so.
  bool ycck = false;
  bool adobeMarker = true;
};

// Encodes with libjpeg: colour as YCbCr 4:2:0, gray as one component, four
// components as CMYK.
Bytes EncodeJpeg(const Image& image, const JpegOptions& options = {});

// Decodes with libjpeg into BGR (3 components), gray (1) or the inks of a
// four-component file (4), plain defaults, no quantization. Used to check
// what a written file holds.
Image DecodeJpeg(const Bytes& jpeg, int components = 3);

// True when the file's frame marker is SOF2 (progressive).
bool IsProgressive(const Bytes& jpeg);

// The number of scans (SOS markers) in a JPEG file.
int ScanCount(const Bytes& jpeg);

// The value of `key` in `section` of a settings file's text, if the key is
// there (a plain reading, independent of the program's own reader).
std::optional<std::string> IniValue(const std::string& text, const std::string& section, const std::string& key);

// A multi-scan JPEG file whose last scan is repeated until the file holds
// `scans` scans; libjpeg only warns about the repeats.
Bytes WithScanCount(const Bytes& jpeg, int scans);

// A progressive grayscale file whose end is replaced by AC scans of the
// first band, each a single run of empty blocks under a one-bit code, until
// it holds `scans` scans: libjpeg reads every one over the whole picture
// without a warning.
Bytes WithSilentScans(const Bytes& progressiveGray, int scans);

// A `side` x `side` gray picture whose every block holds the largest
// coefficients, coded arithmetically: a few bytes a block, where Huffman
// coding (a lossless move's output) takes a few hundred.
Bytes LargestCoefficientsArithmetic(int side);

// The message of the `E` (one of the program's exceptions) that `f`
// raises, or a note that it raised none. Other exceptions go through.
template <typename E, typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// The real executable, copied into a folder of its own so that it gets its
// own settings file there. POSIX builds only, as is RunChild below: on
// Windows the comparison table runs the program from the Linux side.
class Program {
 public:
  Program();  // copies PLORIX_EXE into a new temporary folder
  const std::string& Dir() const { return dir_.Path(); }
  const std::string& Exe() const { return exe_; }
  std::string SettingsPath() const { return dir_ / "plorix.ini"; }

  struct Result {
    int exitStatus = -1;
    std::string out;  // standard output, bytes as written
    std::string err;
  };
  // Runs with the arguments in working folder `cwd` (the program folder when
  // empty). `env` entries "NAME=value" are added to the environment;
  // LC_ALL is C unless given, and so is XDG_CONFIG_HOME, which names a
  // folder that can never be made unless a test gives its own (a test never
  // writes into the user's own settings folder).
  Result Run(const std::vector<std::string>& args, const std::string& cwd = "",
             const std::vector<std::string>& env = {}) const;

 private:
  TempDir dir_;
  std::string exe_;
};

// Sets an environment variable of this process (inherited by every child
// started meanwhile) and restores it when the object goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Runs a command line through the system's shell; its exit status, -1 when
// it could not run.
int RunShell(const std::string& command);

// Lines split at CR LF; a line ending without CR LF is reported as an error
// by the assertion helper below.
std::vector<std::string> SplitCrLf(const std::string& out);

// ---- the executable under chosen conditions ---------------------------------

// How to start the program for a fault test. The child gets the limits, the
// standard output and the read-only view named here; everything else is as
// in Program::Run (LC_ALL=C and XDG_CONFIG_HOME unless given in `env`,
// standard error captured).
struct ChildOptions {
  std::vector<std::string> args;
  std::string cwd;                      // working folder (required)
  std::uint64_t fileSizeLimit = 0;      // RLIMIT_FSIZE in bytes; 0: none
  std::uint64_t addressSpaceLimit = 0;  // RLIMIT_AS in bytes; 0: none
  enum class Stdout { Capture, Closed, BrokenPipe, Given } stdoutMode = Stdout::Capture;
  int stdoutFd = -1;             // with Stdout::Given: becomes fd 1 of the child
  std::string readOnlyFolder;    // bind-mounted read-only for the child alone
  std::vector<std::string> env;  // "NAME=value" entries added to the environment
  // Standard error goes to this terminal (a pseudo-terminal's other end)
  // instead of being captured, when not -1.
  int stderrFd = -1;
  // Runs in the parent once the child is started (it may signal the child;
  // `pid` is the program's own).
  std::function<void(int pid)> whileRunning;
  // A child still running this long after its start is killed: `hung`.
  int hangSeconds = 300;
};

struct ChildResult {
  int exitStatus = -1;  // -1 unless the child exited
  int signal = 0;       // the signal that ended the child, if any
  bool hung = false;
  bool setupFailed = false;  // the read-only view could not be made
  std::string out;           // with Stdout::Capture
  std::string err;           // standard error, unless given a terminal
  // Peak resident size of the program in kB: the kernel's own figure when
  // it ended (ru_maxrss of wait4). The program is started by a small C
  // program of the tests, never forked from the test process, so the figure
  // holds none of the test's pages. -1 when no figure came: a measurement
  // error, never to be read as a small peak.
  long maxRssKb = -1;
};

ChildResult RunChild(const std::string& exe, const ChildOptions& options);

// A pipe for a child's standard output, made 4096 bytes and filled up to
// `room` bytes, so that the child is held at the write that would pass them
// until this side reads. A line is one write of less than PIPE_BUF bytes: it
// goes whole or waits. Ready() is false where the pipe cannot be had at that
// size (the test is then skipped).
class FullPipe {
 public:
  static constexpr std::size_t kCapacity = 4096;
  explicit FullPipe(std::size_t room);
  ~FullPipe();
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  bool Ready() const { return ready_; }
  // Makes the pipe the child's standard output.
  void GiveTo(ChildOptions& options) const;
  // Once the child runs: this side no longer writes, so reading ends with
  // the child's own end.
  void CloseWriteEnd();
  // Everything the child writes until it has gone, the filler taken off.
  std::string ReadToEnd();

 private:
  int fds_[2] = {-1, -1};
  std::size_t filler_ = 0;
  bool ready_ = false;
};

// Waits, without a time limit and without sampling, until the folder holds
// an entry `name` or process `pid` has ended; true when the name is there.
// (Folder events through inotify, the process's end through a pidfd.)
bool WaitForName(const std::string& dir, const std::string& name, int pid);
// The same for any condition on the folder: `done` is asked again after each
// entry made or moved into it, until it holds or process `pid` has ended.
bool WaitForFolder(const std::string& dir, int pid, const std::function<bool()>& done);

// What XDG_CONFIG_HOME is for a child whose test gives none: under a
// character device, so that no folder can ever be made there.
inline constexpr const char* kNoUserConfig = "XDG_CONFIG_HOME=/dev/null/plorix-no-user-settings";

// Whether this machine lets a test give a child a read-only view of a folder
// (a private mount namespace with a read-only bind mount: needs root).
bool ReadOnlyViewsAvailable();

// True in builds with AddressSanitizer or ThreadSanitizer, whose shadow
// memory rules out address-space limits and inflates resident size.
bool UnderAddressSanitizer();

// The error report with its eight-digit code location replaced by XXXXXXXX.
std::string MaskedReport(const std::string& out);

}  // namespace plorix::test
