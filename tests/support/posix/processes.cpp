// Temporary folders, folder listings and running the executable on POSIX.
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace plorix::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // Under TMPDIR when it is set: a test may want its files in memory.
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/plorix-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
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
int RunShell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return rc == -1 || !WIFEXITED(rc) ? -1 : WEXITSTATUS(rc);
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
}  // namespace plorix::test
