#include "os/file_identity.h"

namespace plorix {

// The C library's stat reports no file numbers on Windows, so the program has
// always told files apart by name there.
std::optional<FileIdentity> IdentityOf(const std::string&) { return std::nullopt; }

}  // namespace plorix
