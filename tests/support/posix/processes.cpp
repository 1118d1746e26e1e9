// Temporary folders, folder listings and running the executable on POSIX.
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

// Gives tests temporary folders, listings and two ways to run the executable. Program::Run spawns
// its own copy and waits for it without a limit; RunChild forks, applies limits and descriptors in
// the child, then execs run_measured, which reports the program's id and end over a pipe. Both
// build the environment with ChildEnvironment and capture output in temporary files that
// TakeCaptured reads once the run is over. WaitForFolder and FullPipe serve tests that act while a
// program runs or that need its standard output to fill up.
extern char** environ;

namespace plorix::test {
namespace fs = std::filesystem;

namespace {

// Whether the variable of `entry` ("NAME=value") is one that `env` sets, or
// XDG_CONFIG_HOME, which a child never inherits (kNoUserConfig stands in).
bool GivenIn(const std::vector<std::string>& env, const std::string& entry) {
  // The '=' stays in the name, so that "PATH=" does not also match an entry such as "PATHEXT=x".
  const std::string name = entry.substr(0, entry.find('=') + 1);
  if (name == "XDG_CONFIG_HOME=") return true;
  for (const std::string& e : env)
    if (e.rfind(name, 0) == 0) return true;
  return false;
}

// A child's environment: this process's without its locale variables and
// those `env` sets, then LC_ALL=C and kNoUserConfig unless `env` gives its
// own, then `env`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> envText;
  bool haveLcAll = false;
  bool haveConfig = false;
  for (const auto& e : env) {
    haveLcAll |= e.rfind("LC_ALL=", 0) == 0;
    haveConfig |= e.rfind("XDG_CONFIG_HOME=", 0) == 0;
  }
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    // Replaced variables are dropped here rather than overridden by the later append: with the
    // same name twice in an environment, getenv commonly returns the first.
    if (s.rfind("LC_", 0) == 0 || s.rfind("LANG=", 0) == 0 || GivenIn(env, s)) continue;
    envText.push_back(s);
  }
  if (!haveLcAll) envText.push_back("LC_ALL=C");
  if (!haveConfig) envText.push_back(kNoUserConfig);
  envText.insert(envText.end(), env.begin(), env.end());
  return envText;
}

// The standard output and error a child left in the two files, which go.
void TakeCaptured(int outFd, const char* outName, int errFd, const char* errName, std::string& out, std::string& err) {
  ::close(outFd);
  ::close(errFd);
  out = ReadFileText(outName);
  err = ReadFileText(errName);
  ::unlink(outName);
  ::unlink(errName);
}

}  // namespace

TempDir::TempDir() {
  // Under TMPDIR when it is set: a test may want its files in memory.
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/plorix-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors are collected here and ignored, since a destructor must not throw.
  std::error_code ec;
  // Restore write bits so that the removal cannot fail on what a test locked.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator yields a folder before descending into it, so its mode is changed in time for
    // the next increment to open it.
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}
bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is missing still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as an empty folder.
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
int RunShell(const std::string& command) {
  const int rc = std::system(command.c_str());
  // A shell ended by a signal gives -1, as does a failure of system itself; "exit 3" gives 3.
  return rc == -1 || !WIFEXITED(rc) ? -1 : WEXITSTATUS(rc);
}

Program::Program() {
  exe_ = dir_ / "plorix";
  fs::copy_file(PLORIX_EXE, exe_, fs::copy_options::overwrite_existing);
  ::chmod(exe_.c_str(), 0755);
}

Program::Result Program::Run(const std::vector<std::string>& args, const std::string& cwd,
                             const std::vector<std::string>& env) const {
  // Files rather than pipes take the output, so a child that writes a lot cannot block while this
  // process sits in waitpid. The names are arrays because mkstemp fills in the X's.
  char outName[] = "/tmp/plorix-out-XXXXXX";
  char errName[] = "/tmp/plorix-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  std::vector<std::string> argvText{exe_};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argvText, which must not grow or change from here until the spawn.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText = ChildEnvironment(env);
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
    // A death by signal is folded into the exit status as a shell does it: SIGKILL (9) gives 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  TakeCaptured(outFd, outName, errFd, errName, result.out, result.err);
  return result;
}
// ---- the executable under chosen conditions ---------------------------------

namespace {

// The forked child's exit status when its set-up fails. RunChild takes it as such only when no end
// was reported, so a program that itself exits with 121 is not mistaken for it.
constexpr int kChildSetupFailed = 121;

// Everything the child needs, prepared before fork: after it only system
// calls are made.
struct ChildPlan {
  std::vector<std::string> argvText;
  std::vector<std::string> envText;
  // Both arrays point into the strings above. Moving a plan keeps them valid, because a moved
  // vector keeps its elements in place; a copied plan would still point into the original.
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// The program is started through run_measured (its own small process,
// whose child the program becomes), so that the kernel's peak for it counts
// none of this process's pages: the descriptor `reportFd` carries its id and
// then its end.
ChildPlan PlanChild(const std::string& exe, const std::vector<std::string>& args, int reportFd,
                    const std::vector<std::string>& env) {
  ChildPlan plan;
  // The order is run_measured's command line: itself, the descriptor number, the program, then the
  // program's arguments. RunChild executes argv[0].
  plan.argvText.push_back(PLORIX_RUN_MEASURED);
  plan.argvText.push_back(std::to_string(reportFd));
  plan.argvText.push_back(exe);
  plan.argvText.insert(plan.argvText.end(), args.begin(), args.end());
  plan.envText = ChildEnvironment(env);
  for (auto& a : plan.argvText) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (auto& e : plan.envText) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  return plan;
}

// Reads run_measured's report up to its next whole line, its end, or the
// moment `deadlineMs` (CLOCK_MONOTONIC, in ms; 0: none), whichever is first.
enum class LineRead { Line, End, TimedOut };

LineRead ReadReportLine(int fd, std::string& pending, std::string& line, long long deadlineMs) {
  for (;;) {
    // One read may bring several lines, so the rest stays in `pending` for the next call. A line
    // already buffered is returned even when the deadline has passed.
    const std::size_t eol = pending.find('\n');
    if (eol != std::string::npos) {
      line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      return LineRead::Line;
    }
    int timeout = -1;
    if (deadlineMs != 0) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const long long left = deadlineMs - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
      if (left <= 0) return LineRead::TimedOut;
      // Capped so that a distant deadline fits poll's int; should the capped wait run out, it
      // counts as TimedOut.
      timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return LineRead::TimedOut;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error counts as the end too, and an unfinished last line is not delivered.
    if (n <= 0) return LineRead::End;
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

long long MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// The steps build on each other: a mount namespace of its own, propagation turned off so that
// nothing reaches the outside, the folder bound onto itself to make it a mount point, and that
// mount made read-only. It changes the calling process's view, hence its use in forked children
// only.
bool MakeReadOnlyView(const char* folder) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(folder, folder, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
         ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace

ChildResult RunChild(const std::string& exe, const ChildOptions& options) {
  int report[2] = {-1, -1};
  // Close-on-exec keeps both ends out of the program; the child later makes one inheritable copy
  // at kReportFd.
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  constexpr int kReportFd = 3;
  ChildPlan plan = PlanChild(exe, options.args, kReportFd, options.env);
  char outName[] = "/tmp/plorix-out-XXXXXX";
  const int outFd = ::mkstemp(outName);
  char errName[] = "/tmp/plorix-err-XXXXXX";
  const int errFd = ::mkstemp(errName);
  int brokenPipe[2] = {-1, -1};
  if (options.stdoutMode == ChildOptions::Stdout::BrokenPipe) {
    if (::pipe(brokenPipe) != 0) throw std::runtime_error("pipe failed");
    ::close(brokenPipe[0]);  // nobody will ever read
  }
  using Stdout = ChildOptions::Stdout;

  ChildResult result;
  const pid_t runner = ::fork();
  if (runner < 0) throw std::runtime_error("fork failed");
  if (runner == 0) {
    if (!options.readOnlyFolder.empty() && !MakeReadOnlyView(options.readOnlyFolder.c_str()))
      ::_exit(kChildSetupFailed);
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored, and stays so across exec, so a write beyond the limit fails with EFBIG
    // instead of killing the program.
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
    ::dup2(options.stderrFd >= 0 ? options.stderrFd : errFd, 2);
    // dup2 onto the same number does nothing and would leave close-on-exec set, so that case
    // clears the flag by hand. This follows the standard streams because dup2 closes whatever held
    // number 3, possibly a descriptor the options gave.
    if (report[1] == kReportFd) {
      ::fcntl(kReportFd, F_SETFD, 0);
    } else if (::dup2(report[1], kReportFd) != kReportFd) {
      ::_exit(kChildSetupFailed);
    }
    // Entered after the mounts, so that the working folder is reached through the read-only view.
    if (::chdir(options.cwd.c_str()) != 0) ::_exit(kChildSetupFailed);
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    ::_exit(127);
  }
  ::close(report[1]);
  if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);

  // A run that does not end by then is a hang: a guard, far beyond what any
  // test's run takes on a loaded machine, not a measure of speed.
  const long long deadline = MonotonicMs() + options.hangSeconds * 1000LL;
  std::string pending, line;
  pid_t pid = -1;
  // When set-up or exec fails, the pipe closes without a line, the read returns End and pid stays
  // -1.
  if (ReadReportLine(report[0], pending, line, deadline) == LineRead::Line && line.rfind("pid ", 0) == 0)
    pid = static_cast<pid_t>(std::atol(line.c_str() + 4));
  bool ended = false;
  int status = 0;
  long maxRss = -1;
  if (pid > 0) {
    if (options.whileRunning) options.whileRunning(pid);
    LineRead read = ReadReportLine(report[0], pending, line, deadline);
    if (read == LineRead::TimedOut) {
      result.hung = true;
      ::kill(pid, SIGKILL);
      // The kill makes the end certain to come, so this read waits for its report without a
      // deadline.
      read = ReadReportLine(report[0], pending, line, 0);
    }
    long rss = -1;
    // The status is the raw wait status, decoded further down: on Linux 512 means exit status 2.
    if (read == LineRead::Line && std::sscanf(line.c_str(), "status %d maxrss %ld", &status, &rss) == 2) {
      ended = true;
      maxRss = rss;
    }
  }
  ::close(report[0]);
  int runnerStatus = 0;
  while (::waitpid(runner, &runnerStatus, 0) < 0 && errno == EINTR) {
  }
  if (!ended) {
    // The program never started (the set-up failed), or its end was not
    // reported: the runner's own status tells which.
    status = runnerStatus;
    if (pid > 0) ADD_FAILURE() << "measurement error: the end of process " << pid << " was not reported";
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.setupFailed = !ended && result.exitStatus == kChildSetupFailed;
  result.maxRssKb = maxRss;
  TakeCaptured(outFd, outName, errFd, errName, result.out, result.err);
  return result;
}

bool WaitForFolder(const std::string& dir, int pid, const std::function<bool()>& done) {
  // Non-blocking, so that the draining loop below stops once the queue is empty.
  const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // A process descriptor turns readable when the process ends, so one poll can wait for both.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (events < 0 || process < 0 || ::inotify_add_watch(events, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    if (events >= 0) ::close(events);
    if (process >= 0) ::close(process);
    throw std::runtime_error("cannot watch " + dir + " and process " + std::to_string(pid));
  }
  // Watched first, looked at next: a change made in between is seen.
  bool there = done();
  while (!there) {
    pollfd fds[2] = {{events, POLLIN, 0}, {process, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[4096];
    // The events only wake the loop; their content is discarded and `done` decides.
    while (::read(events, buf, sizeof buf) > 0) {
    }
    // Asked before the check for the process's end, so that a change made just before it exited
    // still counts.
    there = done();
    if (fds[1].revents != 0) break;  // the process has ended
  }
  ::close(events);
  ::close(process);
  return there;
}

FullPipe::FullPipe(std::size_t room) {
  if (room > kCapacity || ::pipe2(fds_, O_CLOEXEC) != 0) return;
  // The kernel may round the size up; with any other capacity the filler would leave more than
  // `room` bytes free, so the pipe is then not marked ready.
  if (::fcntl(fds_[1], F_SETPIPE_SZ, static_cast<int>(kCapacity)) != static_cast<int>(kCapacity)) return;
  filler_ = kCapacity - room;
  const std::string filler(filler_, '.');
  ready_ = ::write(fds_[1], filler.data(), filler.size()) == static_cast<ssize_t>(filler.size());
}

FullPipe::~FullPipe() {
  for (const int fd : fds_)
    if (fd >= 0) ::close(fd);
}

// Only the number is lent: this object still owns the descriptor and must outlive the run.
void FullPipe::GiveTo(ChildOptions& options) const {
  options.stdoutMode = ChildOptions::Stdout::Given;
  options.stdoutFd = fds_[1];
}

void FullPipe::CloseWriteEnd() {
  if (fds_[1] >= 0) ::close(fds_[1]);
  fds_[1] = -1;
}

// Blocks until every write end is closed, so CloseWriteEnd comes first. The filler is cut from the
// front, leaving what the program wrote.
std::string FullPipe::ReadToEnd() {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds_[0]);
  fds_[0] = -1;
  return out.erase(0, std::min(filler_, out.size()));
}

bool WaitForName(const std::string& dir, const std::string& name, int pid) {
  return WaitForFolder(dir, pid, [&] { return Exists(dir + "/" + name); });
}

bool ReadOnlyViewsAvailable() {
  // Probed once per process, in a forked child so that this process's own mounts stay as they are.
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
