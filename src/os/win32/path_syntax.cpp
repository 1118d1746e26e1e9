#include "os/path.h"

namespace plorix {

// "\" and "/" both separate folders, and the ":" of a drive letter ends a
// folder part ("C:name" is name in drive C's current folder).
bool IsPathDelimiter(char c) noexcept { return c == '\\' || c == '/' || c == ':'; }

}  // namespace plorix
