/*
 * Builds and parses temporary names, tells which of them this process can judge, and holds the
 * writer's parts that make no direct system call. NextTemporaryName feeds a counter shared by all
 * threads to TemporaryFileName; ParseTemporaryFileName takes such a name apart again and rejects
 * other shapes. MadeAtThisPlace then compares the parsed owner with ThisProcessOwner.
 */
#include "os/atomic_file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runtime/exceptions.h"

namespace plorix {
namespace {

constexpr std::string_view kTemporaryPrefix = ".plorix-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// Takes a decimal number of 1 to 10 digits without a leading zero off the
// front of `text`, up to `end`.
bool TakeNumber(std::string_view& text, char end, unsigned long* value) {
  const std::size_t stop = text.find(end);
  // At most 10 digits keep `v` far below 64-bit overflow, so the range check can wait until after
  // the loop: 4294967295 passes, 4294967296 does not.
  if (stop == std::string_view::npos || stop == 0 || stop > 10 || text[0] == '0') return false;
  unsigned long long v = 0;
  for (std::size_t i = 0; i < stop; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  if (value) *value = static_cast<unsigned long>(v);
  text.remove_prefix(stop + 1);
  return true;
}

}  // namespace

std::string TemporaryFileName(unsigned long pid, unsigned counter, std::string_view owner) {
  // With a 64-bit pid the head takes at most 8 + 20 + 1 + 10 + 1 characters and the terminator, 41
  // bytes.
  char head[48];
  std::snprintf(head, sizeof head, ".plorix-%lu-%u-", pid, counter);
  std::string name = head;
  name += owner;
  name += kTemporarySuffix;
  return name;
}

bool ParseTemporaryFileName(std::string_view name, unsigned long* pid, std::string_view* owner) {
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  // `pid` is set once the first number parses, even if the name is rejected later; `owner` is set
  // only on success.
  if (!TakeNumber(name, '-', pid) || !TakeNumber(name, '-', nullptr)) return false;
  // Exactly 64 + 4 characters must remain, which also keeps the indexing below in range.
  if (name.size() != kTemporaryOwnerDigits + kTemporarySuffix.size()) return false;
  if (name.substr(kTemporaryOwnerDigits) != kTemporarySuffix) return false;
  for (std::size_t i = 0; i < kTemporaryOwnerDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  if (owner) *owner = name.substr(0, kTemporaryOwnerDigits);
  return true;
}

const TemporaryOwner& ThisProcessOwner() {
  static const TemporaryOwner owner = ReadTemporaryOwner();
  return owner;
}

// `start` stays untouched on false. Its 16 hexadecimal digits fill 64 bits exactly.
bool MadeAtThisPlace(std::string_view owner, unsigned long long* start) {
  const TemporaryOwner& self = ThisProcessOwner();
  if (!self.known || owner.size() != kTemporaryOwnerDigits ||
      owner.substr(0, kTemporaryPlaceDigits) != std::string_view(self.digits).substr(0, kTemporaryPlaceDigits)) {
    return false;
  }
  *start = std::strtoull(std::string(owner.substr(kTemporaryPlaceDigits)).c_str(), nullptr, 16);
  return true;
}

std::string NextTemporaryName(const std::string& folder, unsigned long pid, std::string_view owner) {
  // Image threads of a batch make temporary files side by side.
  static std::atomic<unsigned> counter{0};
  unsigned n = ++counter;
  // After 4294967295 the counter wraps to 0, a number ParseTemporaryFileName would reject.
  if (n == 0) n = ++counter;  // the name's counter has no leading zero
  return folder + TemporaryFileName(pid, n, owner);
}

void RaiseCannotCreate(const std::string& target) { throw EFCreateError(target); }

void RaiseWriteFailed() { throw EWriteError("Stream write error"); }

bool AtomicFileWriter::Commit(OutputMode mode) { return Commit(mode, target_); }

bool WriteFileAtomically(const std::string& target, const void* data, std::size_t size, OutputMode mode,
                         unsigned permissions) {
  // When Commit returns false or a step raises, the writer's destructor discards the data.
  AtomicFileWriter writer(target, permissions);
  writer.Write(data, size);
  return writer.Commit(mode);
}

}  // namespace plorix
