#include "os/atomic_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "os/path.h"
#include "os/win32/wide_text.h"
#include "runtime/exceptions.h"

// Windows has no unnamed files: the data go to a hidden file with a name of
// its own in the target's folder, flushed to the disk and then moved onto
// the target's name. The open file is kept as a C run-time descriptor over
// its handle, so the writer's shape is the same as on POSIX.

namespace plorix {
namespace {

std::string FolderOf(const std::string& target) { return ExtractFilePath(target); }

// True when the name may be (re)written: it does not exist, or it is neither
// a folder nor read-only.
bool TargetWritable(const std::string& target) {
  const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
  }
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// FNV-1a: the computer name in a fixed width.
unsigned long long NameHash(const char* text) {
  unsigned long long h = 14695981039346656037ull;
  for (; *text; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
  return h;
}

unsigned long long Ticks(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

bool CreationOf(HANDLE process, unsigned long long* creation) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
  *creation = Ticks(created);
  return true;
}

}  // namespace

// The place is the machine (its installation's MachineGuid and the computer
// name, which a cloned installation changes); then the process's creation
// time, which no later process of the same number shares.
TemporaryOwner ReadTemporaryOwner() {
  TemporaryOwner maker;
  maker.digits.assign(kTemporaryOwnerDigits, '0');
  char guid[64] = {};
  DWORD size = sizeof guid - 1;
  DWORD type = 0;
  HKEY key = nullptr;
  // The 64-bit view of the key: a 32-bit program is otherwise shown a copy without it.
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS) {
    return maker;
  }
  const LONG read = ::RegQueryValueExA(key, "MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(guid), &size);
  ::RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return maker;
  std::string machine;
  for (const char* c = guid; *c; ++c) {
    if (*c >= '0' && *c <= '9') machine += *c;
    if (*c >= 'a' && *c <= 'f') machine += *c;
    if (*c >= 'A' && *c <= 'F') machine += static_cast<char>(*c - 'A' + 'a');
  }
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = sizeof computer;
  unsigned long long creation = 0;
  if (machine.size() != 32 || machine == std::string(32, '0') || !::GetComputerNameA(computer, &length) ||
      !CreationOf(::GetCurrentProcess(), &creation)) {
    return maker;
  }
  char rest[40];
  std::snprintf(rest, sizeof rest, "%016llx%016llx", NameHash(computer), creation);
  maker.digits = machine + rest;
  maker.known = true;
  return maker;
}

namespace {

// True when the temporary file named for (`pid`, `owner`) certainly belongs
// to a process that is gone. Anything unsure counts as alive: another
// machine, a process that exists but may not be asked about.
bool MakerGone(unsigned long pid, std::string_view owner) {
  unsigned long long recorded = 0;
  if (!MadeAtThisPlace(owner, &recorded)) return false;
  if (pid == ::GetCurrentProcessId()) return owner != ThisProcessOwner().digits;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD exitCode = 0;
  unsigned long long creation = 0;
  const bool ended = ::GetExitCodeProcess(process, &exitCode) && exitCode != STILL_ACTIVE;
  const bool known = CreationOf(process, &creation);
  ::CloseHandle(process);
  return ended || (known && creation != recorded);
}

// A name in `folder` that no other process can pick.
std::string UniqueName(const std::string& folder) {
  return NextTemporaryName(folder, static_cast<unsigned long>(::GetCurrentProcessId()), ThisProcessOwner().digits);
}

struct FindCloser {
  HANDLE handle;
  ~FindCloser() { ::FindClose(handle); }
};

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

void WriteAllAtPointer(HANDLE h, const char* p, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(h, p, chunk, &written, nullptr) || written == 0) RaiseWriteFailed();
    p += written;
    size -= written;
  }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string target, unsigned permissions)
    : target_(std::move(target)), permissions_(permissions & 07777) {
  if (target_.empty() || IsPathDelimiter(target_.back()) || !TargetWritable(target_)) {
    RaiseCannotCreate(target_);
  }
  const std::string folder = FolderOf(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = UniqueName(folder);
    const HANDLE h =
        ::CreateFileW(Utf8ToWide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
      if (fd_ < 0) {
        ::CloseHandle(h);
        ::DeleteFileW(Utf8ToWide(name).c_str());
        break;
      }
      tempName_ = std::move(name);
      return;
    }
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  RaiseCannotCreate(target_);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::_close(fd_);
  if (!tempName_.empty()) ::DeleteFileW(Utf8ToWide(tempName_).c_str());
}

void AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (fd_ < 0) RaiseWriteFailed();
  flushed_ = false;
  WriteAllAtPointer(HandleOf(fd_), static_cast<const char*>(data), size);
}

void AtomicFileWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0) RaiseWriteFailed();
  flushed_ = false;
  // A positioned write leaves the append position where it was, as pwrite does.
  const HANDLE h = HandleOf(fd_);
  LARGE_INTEGER here{};
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(h, zero, &here, FILE_CURRENT) || !::SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
    RaiseWriteFailed();
  }
  WriteAllAtPointer(h, static_cast<const char*>(data), size);
  if (!::SetFilePointerEx(h, here, nullptr, FILE_BEGIN)) RaiseWriteFailed();
}

void AtomicFileWriter::Flush() {
  if (fd_ < 0 || !::FlushFileBuffers(HandleOf(fd_))) RaiseWriteFailed();
  flushed_ = true;
}

bool AtomicFileWriter::Commit(OutputMode mode, const std::string& otherTarget) {
  if (tempName_.empty()) RaiseCannotCreate(otherTarget);
  // A replacement's data reach the disk before its name does, so that a
  // power cut leaves the old file or the new one; a new name is not flushed.
  const bool replacing =
      mode == OutputMode::Replace && ::GetFileAttributesW(Utf8ToWide(otherTarget).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (fd_ >= 0) {
    // The handle must be closed before the file can be moved.
    const bool flushed = !replacing || flushed_ || ::FlushFileBuffers(HandleOf(fd_)) != 0;
    const bool closed = ::_close(fd_) == 0;
    fd_ = -1;
    if (!flushed || !closed) RaiseWriteFailed();
  } else if (replacing && !flushed_) {
    // Closed by an earlier commit under a taken name: flush through a new handle.
    const HANDLE h = ::CreateFileW(Utf8ToWide(tempName_).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr);
    const bool flushed = h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h) != 0;
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (!flushed) RaiseWriteFailed();
  }

  DWORD flags = MOVEFILE_WRITE_THROUGH;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (mode == OutputMode::Replace) {
    // Refused: a folder or a read-only file of that name.
    if (!TargetWritable(otherTarget)) RaiseCannotCreate(otherTarget);
    flags |= MOVEFILE_REPLACE_EXISTING;
    // The replacement keeps the attributes the user gave the file.
    const DWORD existing = ::GetFileAttributesW(Utf8ToWide(otherTarget).c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) attributes = existing;
  }
  const std::wstring temp = Utf8ToWide(tempName_);
  ::SetFileAttributesW(temp.c_str(), attributes);
  if (!::MoveFileExW(temp.c_str(), Utf8ToWide(otherTarget).c_str(), flags)) {
    const DWORD err = ::GetLastError();
    ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (mode == OutputMode::CreateNew && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)) {
      return false;  // the data stay in the hidden file for another name
    }
    // Also a target open elsewhere without sharing its deletion: the
    // temporary file goes with the writer, the target stays as it was.
    RaiseCannotCreate(otherTarget);
  }
  tempName_.clear();
  target_ = otherTarget;
  return true;
}

void RemoveStaleTemporaries(const std::string& folder) noexcept {
  try {
    // Wide: in a folder whose name the ANSI code page cannot spell, the ANSI
    // listing finds nothing at all.
    const std::wstring wideFolder = Utf8ToWide(folder);
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW((wideFolder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    const FindCloser closer{find};
    do {
      const std::string name = WideToUtf8(data.cFileName);
      unsigned long pid = 0;
      std::string_view owner;
      if (!ParseTemporaryFileName(name, &pid, &owner)) continue;
      if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
      // A live writer holds its file open without sharing: even a wrong
      // judgement could not remove it. The name holds its maker's number and
      // creation time, which no later process shares.
      if (MakerGone(pid, owner)) ::DeleteFileW((wideFolder + data.cFileName).c_str());
    } while (::FindNextFileW(find, &data));
  } catch (...) {
    // Out of memory while judging: the files wait for another run.
  }
}

}  // namespace plorix
