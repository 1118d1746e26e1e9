// The one way the system writes a file (JPEG and BMP outputs, the settings
// file): the bytes go to an unnamed file in the target's folder, which gets
// the target's name only once it is complete. A failure or a kill midway
// leaves no partial file and leaves an existing file of that name untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plorix {

enum class OutputMode {
  Replace,    // an existing file of the name is replaced atomically
  CreateNew,  // an existing name is never replaced (see Commit)
};

class AtomicFileWriter {
 public:
  // Opens the unnamed file in the folder of `target`. Raises EFCreateError
  // ("Cannot create file <target>") when the folder does not take a file,
  // and when `target` is an existing file without write permission bit or
  // a folder. `permissions` are the mode bits of a newly made file.
  explicit AtomicFileWriter(std::string target, unsigned permissions = 0666);
  ~AtomicFileWriter();  // discards everything not committed; never raises
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Appends bytes. A short write (disk full, file size limit) raises
  // EWriteError ("Stream write error").
  void Write(const void* data, std::size_t size);
  // Writes at an absolute offset (for formats filled out of order).
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size);

  // Puts the data written so far on disk (fdatasync), ahead of a Commit that
  // replaces a file: that Commit then has nothing left to flush unless more
  // was written since. EWriteError ("Stream write error") when it fails.
  void Flush();

  // Gives the complete file its name. With CreateNew, returns false and keeps
  // the data unnamed when the name was taken meanwhile (the caller may commit
  // again under another name); with Replace it replaces the existing file and
  // keeps that file's permission bits, and first puts the new data on disk
  // (fdatasync), so that a power cut leaves the old file or the new one. A
  // new name is not flushed. A failed flush or close raises EWriteError
  // ("Stream write error") and names nothing; other failures raise
  // EFCreateError.
  bool Commit(OutputMode mode);
  bool Commit(OutputMode mode, const std::string& otherTarget);

 private:
  std::string target_;
  std::string tempName_;  // named fallback where O_TMPFILE is missing
  int fd_ = -1;
  unsigned permissions_;
  bool flushed_ = false;  // nothing written since the last Flush
};

// The writer's temporary files are named `.plorix-<pid>-<n>-<owner>.tmp`:
// the process's number and a counter in decimal (no leading zero), and 64
// lowercase hexadecimal digits that say which process on which machine made
// it, so that another run can tell whether its maker is certainly gone.
inline constexpr std::size_t kTemporaryOwnerDigits = 64;
std::string TemporaryFileName(unsigned long pid, unsigned counter, std::string_view owner);
// True for a name of exactly that form; `pid` and `owner` get its parts.
bool ParseTemporaryFileName(std::string_view name, unsigned long* pid = nullptr, std::string_view* owner = nullptr);

// The parts every system's writer shares. A fresh temporary name in
// `folder` (ending in "/" or empty) for the process `pid` made by `owner`:
// its counter goes up with every call, from any thread, and never has a
// leading zero. Callers still create the file exclusively and retry when it
// exists (a run that could not tell who it is names its files with zeros).
std::string NextTemporaryName(const std::string& folder, unsigned long pid, std::string_view owner);
// Who makes this process's temporary files: the owner digits of their names,
// the first kTemporaryPlaceDigits saying where (the machine, and as much more
// as the system can tell), the rest when the process started. All zeros,
// which no other run can ever judge, and not `known`, when the system does
// not tell them.
inline constexpr std::size_t kTemporaryPlaceDigits = 48;
struct TemporaryOwner {
  std::string digits;
  bool known = false;
};
// Each system's own reading of them.
TemporaryOwner ReadTemporaryOwner();
// This process's, read once.
const TemporaryOwner& ThisProcessOwner();
// True when `owner` was made at this process's place, which must be known;
// `start` then gets its start digits. Only then can a system judge whether
// the maker is gone.
bool MadeAtThisPlace(std::string_view owner, unsigned long long* start);
// EFCreateError "Cannot create file <target>".
[[noreturn]] void RaiseCannotCreate(const std::string& target);
// EWriteError "Stream write error".
[[noreturn]] void RaiseWriteFailed();

// Removes from `folder` (the current folder when empty) the temporary files
// of writers that were killed: only those whose maker is certainly gone (the
// same machine, and no process of that number and start time alive). Files
// of live runs, of other machines on a shared folder, and those that cannot
// be judged stay. Never raises.
void RemoveStaleTemporaries(const std::string& folder) noexcept;

// Convenience: the whole content in one go. Returns false only for CreateNew
// when the name was taken meanwhile.
bool WriteFileAtomically(const std::string& target, const void* data, std::size_t size, OutputMode mode,
                         unsigned permissions = 0666);

}  // namespace plorix
