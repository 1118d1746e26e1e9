#include "os/path.h"

namespace plorix {

// Only "/" separates; "\" and ":" may stand in any name.
bool IsPathDelimiter(char c) noexcept { return c == '/'; }

}  // namespace plorix
