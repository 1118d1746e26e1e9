#include "os/memory.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "runtime/exceptions.h"

namespace plorix {

// Large blocks come straight from the system, whose fresh pages read as zero.
MemoryBlock MapLargeBlock(std::size_t bytes) {
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!p) throw EOutOfMemory("Out of memory");
  return MemoryBlock(static_cast<std::uint8_t*>(p), FreeDeleter{bytes});
}

void UnmapLargeBlock(void* p, std::size_t) noexcept { ::VirtualFree(p, 0, MEM_RELEASE); }

// The address space the process has left (2 GB in all for the 32-bit build)
// and what the system can still commit (memory and page file).
MemoryBudget MemoryBudget::Read() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return MemoryBudget(std::numeric_limits<std::size_t>::max());
  const unsigned long long least = std::min(status.ullAvailVirtual, status.ullAvailPageFile);
  const unsigned long long most = std::numeric_limits<std::size_t>::max();
  return MemoryBudget(static_cast<std::size_t>(std::min(least, most)));
}

// The C runtime's heap keeps no per-thread reserve worth returning here.
void ReturnLargeHeapBlocksPromptly() noexcept {}
void ReturnFreeHeapMemory() noexcept {}

}  // namespace plorix
