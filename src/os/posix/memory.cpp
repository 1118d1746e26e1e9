#include "os/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "os/posix/cgroup.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// MemAvailable plus free swap, in bytes; unlimited when it cannot be read.
std::size_t AvailableMemory() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return kUnlimited;
  unsigned long long avail = 0, swap = 0, kb = 0;
  bool seen = false;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      avail = kb;
      seen = true;
    } else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) {
      swap = kb;
    }
  }
  std::fclose(f);
  return seen ? static_cast<std::size_t>((avail + swap) * 1024ULL) : kUnlimited;
}

// The first number in a small file; false when there is none ("max").
bool ReadNumber(const std::string& path, unsigned long long* value) {
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  const bool ok = std::fscanf(f, "%llu", value) == 1;
  std::fclose(f);
  return ok;
}

// RLIMIT_AS less the address space in use; unlimited without a limit.
std::size_t AddressSpaceHeadroom() {
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return kUnlimited;
  unsigned long long pages = 0;
  ReadNumber("/proc/self/statm", &pages);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const unsigned long long used = pages * static_cast<unsigned long long>(pageSize > 0 ? pageSize : 4096);
  const auto limit = static_cast<unsigned long long>(as.rlim_cur);
  return used >= limit ? 0 : static_cast<std::size_t>(limit - used);
}

void Unmap(void* address, std::size_t length) noexcept { ::munmap(address, length); }

// A fresh mapping of `length` bytes (a multiple of the small page) at a huge
// page boundary; its pages read as zero. Null when the kernel refuses.
void* MapAligned(std::size_t length) noexcept {
  if (length > kUnlimited - kHugePageBytes) return nullptr;
  void* p = ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (base + kHugePageBytes - 1) & ~static_cast<std::uintptr_t>(kHugePageBytes - 1);
  if (aligned > base) Unmap(p, aligned - base);
  const std::uintptr_t end = base + length + kHugePageBytes;
  if (end > aligned + length) Unmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

MemoryBlock MapLargeBlock(std::size_t bytes) {
  const std::size_t length = MappedLength(bytes);
  void* p = length < bytes ? nullptr : MapAligned(length);
  if (!p) throw EOutOfMemory("Out of memory");
  return MemoryBlock(static_cast<std::uint8_t*>(p), FreeDeleter{length});
}

void UnmapLargeBlock(void* p, std::size_t mapped) noexcept { Unmap(p, mapped); }

MemoryBudget MemoryBudget::Read() {
  return MemoryBudget(
      std::min({AvailableMemory(), CgroupMemoryHeadroom(Cgroups(), kUnlimited), AddressSpaceHeadroom()}));
}

void ReturnLargeHeapBlocksPromptly() noexcept {
#if defined(__GLIBC__)
  // The C library's own starting threshold, fixed: setting it stops the raising.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void ReturnFreeHeapMemory() noexcept {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace plorix
