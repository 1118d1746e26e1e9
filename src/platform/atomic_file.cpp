/*
 * Writes a buffer to a temporary file, then gives it the target's name.
 */
#include "platform/atomic_file.h"

namespace plorix {

bool AtomicFileWriter::Commit(OutputMode mode) { return Commit(mode, target_); }

bool WriteFileAtomically(const std::string& target, const void* data, std::size_t size,
                         OutputMode mode, unsigned permissions) {
  AtomicFileWriter writer(target, permissions);
  writer.Write(data, size);
  // False means CreateNew found the name taken.
  return writer.Commit(mode);
}

}  // namespace plorix
