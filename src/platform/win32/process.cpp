#include "platform/process.h"

#include <windows.h>

namespace plorix {

void PrepareProcess() {
  // No "insert a disk" boxes for a mask on an empty drive: the search just
  // finds nothing, as a console program's user expects.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

unsigned ProcessorCount() noexcept {
  // The processors this process may run on, in all groups.
  const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (count > 0) return count;
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  unsigned n = 0;
  for (; process != 0; process &= process - 1) ++n;
  return n > 0 ? n : 1;
}

}  // namespace plorix
