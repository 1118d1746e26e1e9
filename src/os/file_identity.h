// Which file a name leads to, beyond its spelling: two names of one file (a
// hard link, a link, another path) have one identity.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace plorix {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file `path` names (following links), or nothing when
// there is no such file or its file system numbers no files: names alone then
// tell.
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace plorix
