#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/exceptions.h"
#include "platform/path.h"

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

// A name in `folder` that nobody else is likely to pick; callers still create
// it exclusively and retry on EEXIST.
std::string UniqueName(const std::string& folder) {
  // Image threads of a batch make temporary files side by side.
  static std::atomic<unsigned> counter{0};
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  char buf[96];
  std::snprintf(buf, sizeof buf, ".plorix-%ld-%u-%lx.tmp", static_cast<long>(::getpid()),
                ++counter, static_cast<unsigned long>(ts.tv_nsec ^ ts.tv_sec));
  return folder + buf;
}

bool TmpfileUnsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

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

[[noreturn]] void CannotCreate(const std::string& target) {
  throw EFCreateError("Cannot create file " + target);
}

[[noreturn]] void WriteFailed() { throw EWriteError("Stream write error"); }

// Closes `fd`; a failure there (a delayed write error) is a failed write.
bool Closed(int fd) { return ::close(fd) == 0 || errno == EINTR; }

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string target, unsigned permissions)
    : target_(std::move(target)), permissions_(permissions & 07777) {
  if (target_.empty() || target_.back() == '/' || !TargetWritable(target_)) CannotCreate(target_);
  const std::string folder = FolderOf(target_);
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions_);
  if (fd_ >= 0) return;
  if (!TmpfileUnsupported(errno)) CannotCreate(target_);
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
  CannotCreate(target_);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
}

void AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (fd_ < 0) WriteFailed();
  flushed_ = false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) WriteFailed();
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0) WriteFailed();
  flushed_ = false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) WriteFailed();
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

void AtomicFileWriter::Flush() {
  if (fd_ < 0 || ::fdatasync(fd_) != 0) WriteFailed();
  flushed_ = true;
}

bool AtomicFileWriter::Commit(OutputMode mode, const std::string& otherTarget) {
  if (fd_ < 0) CannotCreate(otherTarget);

  if (mode == OutputMode::CreateNew) {
    if (tempName_.empty()) {
      if (!LinkUnnamed(fd_, otherTarget)) {
        if (errno == EEXIST) return false;
        CannotCreate(otherTarget);
      }
    } else {
      if (::link(tempName_.c_str(), otherTarget.c_str()) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EPERM && errno != EOPNOTSUPP) CannotCreate(otherTarget);
        // No hard links here (FAT and the like): a rename that refuses to replace.
        if (::renameat2(AT_FDCWD, tempName_.c_str(), AT_FDCWD, otherTarget.c_str(),
                        RENAME_NOREPLACE) != 0) {
          if (errno == EEXIST) return false;
          CannotCreate(otherTarget);
        }
      } else {
        ::unlink(tempName_.c_str());
      }
      tempName_.clear();
    }
    // The name is new: nothing is lost if a power cut takes the data with it.
    // An error that only the close reports takes back the name just given.
    const int fd = std::exchange(fd_, -1);
    if (!Closed(fd)) {
      ::unlink(otherTarget.c_str());
      WriteFailed();
    }
  } else {
    if (!TargetWritable(otherTarget)) CannotCreate(otherTarget);
    struct stat st {};
    const bool replacing = ::stat(otherTarget.c_str(), &st) == 0;
    if (replacing && S_ISREG(st.st_mode)) {
      // The replacement keeps the owner where it may, and the permission
      // bits the user gave the file.
      if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd_, st.st_uid, st.st_gid);
      }
      if (::fchmod(fd_, st.st_mode & 07777) != 0) CannotCreate(otherTarget);
    }
    // The rename may reach the disk before the data does: after a power cut
    // the file would then hold nothing, old content and new both gone.
    if (replacing && !flushed_ && ::fdatasync(fd_) != 0) WriteFailed();
    std::string named = tempName_;
    if (named.empty()) {
      const std::string folder = FolderOf(otherTarget);
      for (int attempt = 0; attempt < 100 && named.empty(); ++attempt) {
        std::string name = UniqueName(folder);
        if (LinkUnnamed(fd_, name)) {
          named = std::move(name);
        } else if (errno != EEXIST) {
          break;
        }
      }
      if (named.empty()) CannotCreate(otherTarget);
      tempName_ = named;  // removed by the destructor unless renamed
    }
    if (!Closed(std::exchange(fd_, -1))) WriteFailed();
    if (::rename(named.c_str(), otherTarget.c_str()) != 0) CannotCreate(otherTarget);
    tempName_.clear();
  }

  target_ = otherTarget;
  return true;
}

}  // namespace plorix
