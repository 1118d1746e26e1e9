#include "os/process.h"

#include <windows.h>

namespace plorix {

void PrepareProcess() {
  // No "insert a disk" boxes for a mask on an empty drive: the search just
  // finds nothing, as a console program's user expects.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

}  // namespace plorix
