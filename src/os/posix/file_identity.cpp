/*
 * Identifies a file by device and inode number, following links; a failed stat or inode 0 gives
 * none.
 */
#include "os/file_identity.h"

#include <sys/stat.h>

namespace plorix {

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_ino == 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace plorix
