#include "os/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "os/path.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

std::string FolderOf(const std::string& target) {
  const std::string folder = ExtractFilePath(target);
  return folder.empty() ? std::string("./") : folder;
}

// True when the name may be (re)written: it does not exist, or it is not a
// folder and carries a write permission bit. The bits are looked at directly
// because root would pass access(2) for a read-only file.
bool TargetWritable(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 0222) != 0;
}

// The first line of a small system file; empty when it cannot be read.
std::string FirstLine(const char* path) {
  std::string line;
  if (std::FILE* f = std::fopen(path, "re")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, f)) line = buf;
    std::fclose(f);
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The number in a namespace link such as "pid:[4026531836]"; 0 when absent.
unsigned long NamespaceNumber(const char* link) {
  char buf[64];
  const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* open = std::strchr(buf, '[');
  return open ? std::strtoul(open + 1, nullptr, 10) : 0;
}

// What /proc tells of the process with that number: its state (field 3:
// 'Z' for a zombie, 'X' for one being reaped) and its start time (field 22,
// in clock ticks since boot).
struct ProcessView {
  char state = '?';
  unsigned long long start = 0;
};

// False when /proc/<pid>/stat cannot be read. The name in field 2 may hold
// blanks and parentheses: fields are counted after its last ')'.
bool ViewOf(unsigned long pid, ProcessView* view) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lu/stat", pid);
  std::string text;
  if (std::FILE* f = std::fopen(path, "re")) {
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    text.assign(buf, n);
    std::fclose(f);
  }
  if (std::strtoul(text.c_str(), nullptr, 10) != pid) return false;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  view->state = text[close + 2];
  const char* p = text.c_str() + close + 1;
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p + 1, ' ');
    if (!p) return false;
  }
  char* end = nullptr;
  view->start = std::strtoull(p + 1, &end, 10);
  return end != p + 1;
}

// True when /proc is this process's own: "/proc/self" names it by the number
// getpid() gives. A /proc mounted for another pid namespace (a run started
// by `unshare -p` or `nsenter -p` without a /proc of its own) shows other
// processes under this run's numbers, and its "self" under another number.
bool ProcShowsThisProcess(unsigned long pid) {
  char buf[32];
  const ssize_t n = ::readlink("/proc/self", buf, sizeof buf - 1);
  if (n <= 0) return false;
  buf[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const unsigned long shown = std::strtoul(buf, &end, 10);
  return errno == 0 && end == buf + n && shown == pid;
}

}  // namespace

// The place is the boot (the kernel's boot id: this machine, this boot) and
// the pid and time namespaces (a number names a process only within its pid
// namespace, and start times are read through the time namespace); then the
// process's start time. Unknown when /proc does not tell them or does not
// show this process under its own number (a /proc of another pid namespace):
// such a run's names hold only zeros, which no run ever removes, and it
// removes nothing itself.

TemporaryOwner ReadTemporaryOwner() {
  TemporaryOwner maker;
  maker.digits.assign(kTemporaryOwnerDigits, '0');
  std::string boot;
  for (const char c : FirstLine("/proc/sys/kernel/random/boot_id")) {
    if (c != '-') boot += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  const unsigned long pidSpace = NamespaceNumber("/proc/self/ns/pid");
  // No time namespaces on older kernels: every process then shares one.
  const unsigned long timeSpace = NamespaceNumber("/proc/self/ns/time");
  ProcessView self;
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  if (boot.size() != 32 || boot.find_first_not_of("0123456789abcdef") != std::string::npos ||
      boot == std::string(32, '0') || pidSpace == 0 || pidSpace > 0xFFFFFFFFul || timeSpace > 0xFFFFFFFFul ||
      !ProcShowsThisProcess(pid) || !ViewOf(pid, &self)) {
    return maker;
  }
  char rest[40];
  std::snprintf(rest, sizeof rest, "%08lx%08lx%016llx", pidSpace, timeSpace, self.start);
  maker.digits = boot + rest;
  maker.known = true;
  return maker;
}

namespace {

// True when the temporary file named for (`pid`, `owner`) certainly belongs
// to a process that is gone: none of that number, one started at another
// time, or the maker itself ended and waiting to be reaped (a zombie writes
// nothing more, and a parent may take long to reap it). Anything unsure
// counts as alive: another machine, boot or namespace; a process that exists
// but whose start time cannot be read (a /proc mounted with hidepid).
bool MakerGone(unsigned long pid, std::string_view owner) {
  unsigned long long start = 0;
  if (!MadeAtThisPlace(owner, &start)) return false;
  if (pid == static_cast<unsigned long>(::getpid())) return owner != ThisProcessOwner().digits;
  // Asked of the kernel directly: a hidden /proc entry must not look like a
  // process that is gone.
  if (pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  ProcessView running;
  if (!ViewOf(pid, &running)) return false;
  return running.start != start || running.state == 'Z' || running.state == 'X';
}

// A name in `folder` that no other process can pick.
std::string UniqueName(const std::string& folder) {
  return NextTemporaryName(folder, static_cast<unsigned long>(::getpid()), ThisProcessOwner().digits);
}

bool TmpfileUnsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT; }

// Gives the unnamed file behind `fd` the name `name`; errno on failure.
bool LinkUnnamed(int fd, const std::string& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  const int err = errno;
  if (err == EEXIST) return false;
  // Without /proc, AT_EMPTY_PATH still works for privileged processes.
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EEXIST) errno = err;
  return false;
}

// Closes `fd`; a failure there (a delayed write error) is a failed write.
bool Closed(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Gives the open file (`fd`, unnamed when `tempName` is empty) the name
// `target`, which must not exist; false, with the data kept, when it does.
// On success the file is closed (`fd` becomes -1) and `tempName` emptied.
bool CommitNewName(int& fd, std::string& tempName, const std::string& target) {
  if (tempName.empty()) {
    if (!LinkUnnamed(fd, target)) {
      if (errno == EEXIST) return false;
      RaiseCannotCreate(target);
    }
  } else {
    if (::link(tempName.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) return false;
      if (errno != EPERM && errno != EOPNOTSUPP) RaiseCannotCreate(target);
      // No hard links here (FAT and the like): a rename that refuses to replace.
      if (::renameat2(AT_FDCWD, tempName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        RaiseCannotCreate(target);
      }
    } else {
      ::unlink(tempName.c_str());
    }
    tempName.clear();
  }
  // The name is new: nothing is lost if a power cut takes the data with it.
  // An error that only the close reports takes back the name just given.
  if (!Closed(std::exchange(fd, -1))) {
    ::unlink(target.c_str());
    RaiseWriteFailed();
  }
  return true;
}

// Puts the open file (`fd`, unnamed when `tempName` is empty) in the place of
// `target`, which may exist: its data reach the disk first unless `flushed`.
// The file is closed (`fd` becomes -1) and `tempName` emptied.
void CommitReplacement(int& fd, std::string& tempName, bool flushed, const std::string& target) {
  if (!TargetWritable(target)) RaiseCannotCreate(target);
  struct stat st {};
  const bool replacing = ::stat(target.c_str(), &st) == 0;
  if (replacing && S_ISREG(st.st_mode)) {
    // The replacement keeps the owner where it may, and the permission
    // bits the user gave the file.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd, st.st_uid, st.st_gid);
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) RaiseCannotCreate(target);
  }
  // The rename may reach the disk before the data does: after a power cut
  // the file would then hold nothing, old content and new both gone.
  if (replacing && !flushed && ::fdatasync(fd) != 0) RaiseWriteFailed();
  if (!tempName.empty()) {
    if (!Closed(std::exchange(fd, -1))) RaiseWriteFailed();
    if (::rename(tempName.c_str(), target.c_str()) != 0) RaiseCannotCreate(target);
    tempName.clear();
    return;
  }
  // The unnamed file gets a name only for the rename, so that a kill can
  // leave it only between these two calls. A close reports what only it can
  // (a delayed write error on a network file system): it is asked through a
  // duplicate while the file has no name, and the descriptor itself is
  // closed once the rename is done, with nothing left to report.
  const int duplicate = ::dup(fd);
  if (duplicate < 0) RaiseCannotCreate(target);
  if (!Closed(duplicate)) RaiseWriteFailed();
  const std::string folder = FolderOf(target);
  std::string named;
  for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
    std::string name = UniqueName(folder);
    if (LinkUnnamed(fd, name)) {
      named = std::move(name);
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (named.empty()) RaiseCannotCreate(target);
  if (::rename(named.c_str(), target.c_str()) != 0) {
    ::unlink(named.c_str());
    RaiseCannotCreate(target);
  }
  ::close(std::exchange(fd, -1));
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string target, unsigned permissions)
    : target_(std::move(target)), permissions_(permissions & 07777) {
  if (target_.empty() || target_.back() == '/' || !TargetWritable(target_)) RaiseCannotCreate(target_);
  const std::string folder = FolderOf(target_);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions_);
  if (fd_ >= 0) return;
  if (!TmpfileUnsupported(errno)) RaiseCannotCreate(target_);
  // File systems without unnamed files: a hidden named one, removed unless committed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = UniqueName(folder);
    fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, permissions_);
    if (fd_ >= 0) {
      tempName_ = std::move(name);
      return;
    }
    if (errno != EEXIST) break;
  }
  RaiseCannotCreate(target_);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
}

void AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (fd_ < 0) RaiseWriteFailed();
  flushed_ = false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseWriteFailed();
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0) RaiseWriteFailed();
  flushed_ = false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseWriteFailed();
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::Flush() {
  if (fd_ < 0 || ::fdatasync(fd_) != 0) RaiseWriteFailed();
  flushed_ = true;
}

bool AtomicFileWriter::Commit(OutputMode mode, const std::string& otherTarget) {
  if (fd_ < 0) RaiseCannotCreate(otherTarget);
  if (mode == OutputMode::CreateNew) {
    if (!CommitNewName(fd_, tempName_, otherTarget)) return false;
  } else {
    CommitReplacement(fd_, tempName_, flushed_, otherTarget);
  }
  target_ = otherTarget;
  return true;
}

void RemoveStaleTemporaries(const std::string& folder) noexcept {
  try {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
      unsigned long pid = 0;
      std::string_view owner;
      if (!ParseTemporaryFileName(e->d_name, &pid, &owner)) continue;
      struct stat st {};
      if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      // The name holds its maker's number and start time, which no later
      // process shares: once judged gone, nothing alive can make it again.
      if (MakerGone(pid, owner)) ::unlinkat(dirFd, e->d_name, 0);
    }
  } catch (...) {
    // Out of memory while judging: the files wait for another run.
  }
}

}  // namespace plorix
