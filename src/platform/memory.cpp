#include "platform/memory.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/exceptions.h"

namespace plorix {
namespace {

// MemAvailable plus free swap, in bytes; 0 when it cannot be read.
std::size_t AvailableMemory() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return 0;
  unsigned long long avail = 0, swap = 0, kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) avail = kb;
    else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) swap = kb;
  }
  std::fclose(f);
  return static_cast<std::size_t>((avail + swap) * 1024ULL);
}

}  // namespace

void EnsureAllocatable(std::size_t bytes) {
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY &&
      bytes >= static_cast<std::size_t>(as.rlim_cur)) {
    throw EOutOfMemory("Out of memory");
  }
  const std::size_t avail = AvailableMemory();
  if (avail != 0 && bytes > avail) throw EOutOfMemory("Out of memory");
}

std::size_t CheckedImageBytes(std::size_t stride, std::size_t rows) {
  if (rows != 0 && stride > std::numeric_limits<std::size_t>::max() / rows) {
    throw EOutOfMemory("Out of memory");
  }
  return stride * rows;
}

void FreeDeleter::operator()(void* p) const noexcept { std::free(p); }

ZeroedBuffer AllocateZeroed(std::size_t bytes) {
  EnsureAllocatable(bytes);
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!p) throw EOutOfMemory("Out of memory");
  return ZeroedBuffer(static_cast<std::uint8_t*>(p));
}

}  // namespace plorix
