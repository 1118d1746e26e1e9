#include "platform/threads.h"

namespace plorix {

void PrepareThreads() noexcept {}

}  // namespace plorix
