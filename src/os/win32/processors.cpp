/*
 * Counts the processors this process may run on, or else all the system reports, and gives at
 * least 1.
 */
#include "os/processors.h"

#include <windows.h>

namespace plorix {

int UsableProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    // Each pass clears the lowest set bit, so mask 1011 takes three.
    for (; process != 0; process &= process - 1) ++count;
  }
  if (count <= 0) {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    count = static_cast<int>(info.dwNumberOfProcessors);
  }
  return count > 0 ? count : 1;
}

}  // namespace plorix
