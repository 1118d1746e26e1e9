#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace plorix::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  char tmpl[] = "/tmp/plorix-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write bits so that the removal cannot fail on what a test locked.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& path) {
  Bytes b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Image PhotoLike(int width, int height, unsigned seed) {
  Image img{width, height, 3, Bytes(static_cast<size_t>(width) * height * 3)};
  unsigned state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>((state >> 24) & 7) - 3;
      const double fx = width > 1 ? double(x) / (width - 1) : 0.0;
      const double fy = height > 1 ? double(y) / (height - 1) : 0.0;
      int b = static_cast<int>(200 * fy + 30 * std::sin(x * 0.05 + seed)) + noise;
      int g = static_cast<int>(120 + 100 * std::sin(fx * 3.1 + fy * 2.0 + seed)) + noise;
      int r = static_cast<int>(220 * fx) + ((x / 16 + y / 16) % 2 ? 25 : 0) + noise;
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
  }
  return img;
}

Image GrayLike(int width, int height, unsigned seed) {
  Image img{width, height, 1, Bytes(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = (x * 255) / std::max(1, width - 1);
      if (((x / 8) + (y / 8) + static_cast<int>(seed)) % 3 == 0) v = 255 - v;
      img.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v);
    }
  return img;
}

Bytes EncodeJpeg(const Image& image, const JpegOptions& options) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(image.width);
  c.image_height = static_cast<JDIMENSION>(image.height);
  c.input_components = image.components;
  c.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&c);
  if (options.arithmetic) c.arith_code = TRUE;
  if (options.optimize) c.optimize_coding = TRUE;
  jpeg_start_compress(&c, TRUE);
  const size_t stride = static_cast<size_t>(image.width) * image.components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&image.pixels[c.next_scanline * stride]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

Image DecodeJpeg(const Bytes& jpeg, bool gray) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  Image img{static_cast<int>(d.output_width), static_cast<int>(d.output_height), gray ? 1 : 3, {}};
  const size_t stride = static_cast<size_t>(img.width) * img.components;
  img.pixels.resize(stride * img.height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &img.pixels[d.output_scanline * stride];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return img;
}

bool IsProgressive(const Bytes& jpeg) {
  for (size_t i = 2; i + 1 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return false;
    const uint8_t m = jpeg[i + 1];
    if (m == 0xC2) return true;
    if (m == 0xC0 || m == 0xC1) return false;
    if (i + 3 >= jpeg.size()) return false;
    i += 2 + ((jpeg[i + 2] << 8) | jpeg[i + 3]);
  }
  return false;
}

namespace {

// Offsets of the SOS markers of a JPEG file ending in its end marker.
std::vector<size_t> ScanOffsets(const Bytes& jpeg) {
  std::vector<size_t> scans;
  for (size_t i = 2; i + 3 < jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    const uint8_t m = jpeg[i + 1];
    if (m == 0xD9) break;
    const size_t length = static_cast<size_t>((jpeg[i + 2] << 8) | jpeg[i + 3]);
    if (m != 0xDA) {
      i += 2 + length;
      continue;
    }
    scans.push_back(i);
    // Entropy-coded data runs to the next marker other than a stuffed byte
    // or a restart marker.
    i += 2 + length;
    while (i + 1 < jpeg.size() &&
           !(jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
      ++i;
  }
  return scans;
}

}  // namespace

int ScanCount(const Bytes& jpeg) { return static_cast<int>(ScanOffsets(jpeg).size()); }

Bytes WithScanCount(const Bytes& jpeg, int scans) {
  const std::vector<size_t> offsets = ScanOffsets(jpeg);
  if (offsets.empty() || jpeg.size() < 2 || jpeg[jpeg.size() - 2] != 0xFF || jpeg.back() != 0xD9)
    throw std::runtime_error("WithScanCount: not a complete multi-scan JPEG file");
  const Bytes last(jpeg.begin() + static_cast<std::ptrdiff_t>(offsets.back()), jpeg.end() - 2);
  Bytes out(jpeg.begin(), jpeg.end() - 2);
  for (int n = static_cast<int>(offsets.size()); n < scans; ++n) out.insert(out.end(), last.begin(), last.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

Program::Program() {
  exe_ = dir_ / "plorix";
  fs::copy_file(PLORIX_EXE, exe_, fs::copy_options::overwrite_existing);
  ::chmod(exe_.c_str(), 0755);
}

Program::Result Program::Run(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<std::string>& env) const {
  char outName[] = "/tmp/plorix-out-XXXXXX";
  char errName[] = "/tmp/plorix-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  std::vector<std::string> argvText{exe_};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  bool haveLcAll = false;
  for (const auto& e : env) haveLcAll |= e.rfind("LC_ALL=", 0) == 0;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("LC_", 0) == 0 || s.rfind("LANG=", 0) == 0) continue;
    envText.push_back(s);
  }
  if (!haveLcAll) envText.push_back("LC_ALL=C");
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  const std::string dir = cwd.empty() ? Dir() : cwd;
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe_.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Result result;
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::close(outFd);
  ::close(errFd);
  result.out = ReadFileText(outName);
  result.err = ReadFileText(errName);
  ::unlink(outName);
  ::unlink(errName);
  return result;
}

std::vector<std::string> SplitCrLf(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(out.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// ---- the executable under chosen conditions ---------------------------------

namespace {

constexpr int kChildSetupFailed = 121;

// Everything the child needs, prepared before fork: after it only system
// calls are made.
struct ChildPlan {
  std::vector<std::string> argvText;
  std::vector<std::string> envText;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

ChildPlan PlanChild(const std::string& exe, const std::vector<std::string>& args) {
  ChildPlan plan;
  plan.argvText.push_back(exe);
  plan.argvText.insert(plan.argvText.end(), args.begin(), args.end());
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("LC_", 0) == 0 || s.rfind("LANG=", 0) == 0) continue;
    plan.envText.push_back(s);
  }
  plan.envText.push_back("LC_ALL=C");
  for (auto& a : plan.argvText) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (auto& e : plan.envText) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  return plan;
}

bool MakeReadOnlyView(const char* folder) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder, folder, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
         ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace

ChildResult RunChild(const std::string& exe, const ChildOptions& options) {
  ChildPlan plan = PlanChild(exe, options.args);
  char outName[] = "/tmp/plorix-out-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int brokenPipe[2] = {-1, -1};
  if (options.stdoutMode == ChildOptions::Stdout::BrokenPipe) {
    if (::pipe(brokenPipe) != 0) throw std::runtime_error("pipe failed");
    ::close(brokenPipe[0]);  // nobody will ever read
  }
  using Stdout = ChildOptions::Stdout;

  ChildResult result;
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.readOnlyFolder.empty() && !MakeReadOnlyView(options.readOnlyFolder.c_str()))
      ::_exit(kChildSetupFailed);
    ::signal(SIGXFSZ, SIG_IGN);
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressSpaceLimit != 0) {
      const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    switch (options.stdoutMode) {
      case Stdout::Capture: ::dup2(outFd, 1); break;
      case Stdout::Closed: ::close(1); break;
      case Stdout::BrokenPipe: ::dup2(brokenPipe[1], 1); break;
      case Stdout::Given: ::dup2(options.stdoutFd, 1); break;
    }
    ::dup2(nullFd, 2);
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(kChildSetupFailed);
    ::execve(exe.c_str(), plan.argv.data(), plan.envp.data());
    ::_exit(127);
  }
  if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
  if (options.whileRunning) options.whileRunning(pid);

  int status = 0;
  rusage usage{};
  const std::string exeLink = "/proc/" + std::to_string(pid) + "/exe";
  const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
  char canonical[PATH_MAX];
  const std::string exePath = ::realpath(exe.c_str(), canonical) ? canonical : exe;
  for (int waited = 0;; waited += 2) {
    // The high-water mark of the program's own memory: read only once the
    // child runs the program, since before exec it is a copy of this process.
    char link[PATH_MAX];
    const ssize_t n = ::readlink(exeLink.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == exePath) {
      std::ifstream in(statusFile);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) result.maxRssKb = std::max(result.maxRssKb, std::atol(line.c_str() + 6));
    }
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (waited >= options.hangSeconds * 1000) {
      result.hung = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    ::usleep(2000);
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.setupFailed = result.exitStatus == kChildSetupFailed;
  ::close(outFd);
  ::close(nullFd);
  result.out = ReadFileText(outName);
  ::unlink(outName);
  return result;
}

bool ReadOnlyViewsAvailable() {
  static const bool available = [] {
    TempDir dir;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      if (!MakeReadOnlyView(dir.Path().c_str())) ::_exit(1);
      const int fd = ::open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ::_exit(fd < 0 && errno == EROFS ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return available;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::string MaskedReport(const std::string& out) {
  std::string masked = out;
  const std::string lead = " in module plorix at ";
  for (std::size_t at = masked.find(lead); at != std::string::npos; at = masked.find(lead, at + 1)) {
    const std::size_t code = at + lead.size();
    if (code + 8 > masked.size()) break;
    bool hex = true;
    for (std::size_t i = code; i < code + 8; ++i)
      hex = hex && (std::isdigit(static_cast<unsigned char>(masked[i])) || (masked[i] >= 'A' && masked[i] <= 'F'));
    if (hex) masked.replace(code, 8, "XXXXXXXX");
  }
  return masked;
}

}  // namespace plorix::test
