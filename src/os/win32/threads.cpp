#include "os/threads.h"

namespace plorix {

void PrepareThreads() noexcept {}

}  // namespace plorix
