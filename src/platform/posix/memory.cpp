#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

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

// Blocks from this size up are mapped on their own, aligned to the huge page
// size, and advised to use huge pages: a 72 MB frame then
// costs a few dozen page faults instead of some eighteen thousand.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void Unmap(void* address, std::size_t length) noexcept { ::munmap(address, length); }

// The one large block released last and not yet reused. A batch decodes image
// after image of much the same size; handing the same pages on spares both
// the faults and the kernel's zeroing. Each thread keeps its own (an image
// thread of a batch works file after file like the sequential run), and
// gives it back when it ends.
struct SpareBlock {
  void* address = nullptr;
  std::size_t length = 0;
  SpareBlock() = default;
  SpareBlock(void* a, std::size_t l) : address(a), length(l) {}
  SpareBlock(const SpareBlock&) = default;
  SpareBlock& operator=(const SpareBlock&) = default;
};
struct ThreadSpare : SpareBlock {
  using SpareBlock::operator=;
  ~ThreadSpare() {
    if (address) Unmap(address, length);
  }
};
thread_local ThreadSpare spare;

void DropSpare() noexcept {
  if (spare.address) Unmap(spare.address, spare.length);
  spare = SpareBlock{};
}

// Whole small pages: the kernel backs every whole huge page of the block
// with one and the rest with small pages, so nothing beyond the block is
// ever touched.
constexpr std::size_t kPage = 4096;
std::size_t MappedLength(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// A fresh mapping of `length` bytes (a multiple of kPage) at a huge page
// boundary; its pages read as zero. Null when the kernel refuses.
void* MapAligned(std::size_t length) noexcept {
  void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (base + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
  if (aligned > base) Unmap(p, aligned - base);
  const std::uintptr_t end = base + length + kHugePage;
  if (end > aligned + length) Unmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// A large block: the spare one when it fits without wasting more than half of
// itself, else a fresh mapping (whose pages read as zero). `reused` tells
// which one it is.
ZeroedBuffer MapBlock(std::size_t bytes, bool* reused) {
  const std::size_t length = MappedLength(bytes);
  *reused = false;
  if (spare.address && spare.length >= length && spare.length / 2 <= length) {
    void* p = spare.address;
    const std::size_t have = spare.length;
    spare = SpareBlock{};
    *reused = true;
    return ZeroedBuffer(static_cast<std::uint8_t*>(p), FreeDeleter{have});
  }
  // A spare block that does not fit would only stand in the way of this one.
  DropSpare();
  void* p = MapAligned(length);
  if (!p) throw EOutOfMemory("Out of memory");
  return ZeroedBuffer(static_cast<std::uint8_t*>(p), FreeDeleter{length});
}

bool FitsInMemory(std::size_t bytes) {
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY &&
      bytes >= static_cast<std::size_t>(as.rlim_cur)) {
    return false;
  }
  const std::size_t avail = AvailableMemory();
  return avail == 0 || bytes <= avail;
}

}  // namespace

void EnsureAllocatable(std::size_t bytes) {
  if (FitsInMemory(bytes)) return;
  // The kept block is memory nobody uses: give it back before giving up.
  if (spare.address) {
    DropSpare();
    if (FitsInMemory(bytes)) return;
  }
  throw EOutOfMemory("Out of memory");
}

void FreeDeleter::operator()(void* p) const noexcept {
  if (!p) return;
  if (mapped == 0) {
    std::free(p);
    return;
  }
  // Keep the larger of the released block and the one kept so far.
  if (spare.address && spare.length >= mapped) {
    Unmap(p, mapped);
    return;
  }
  DropSpare();
  spare = SpareBlock{p, mapped};
}

ZeroedBuffer AllocateZeroed(std::size_t bytes) {
  EnsureAllocatable(bytes);
  if (bytes >= kHugePage) {
    bool reused = false;
    ZeroedBuffer block = MapBlock(bytes, &reused);
    if (reused) std::memset(block.get(), 0, bytes);  // a fresh mapping reads as zero already
    return block;
  }
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!p) throw EOutOfMemory("Out of memory");
  return ZeroedBuffer(static_cast<std::uint8_t*>(p));
}

ZeroedBuffer AllocateUninitialized(std::size_t bytes) {
  EnsureAllocatable(bytes);
  if (bytes >= kHugePage) {
    bool reused = false;
    return MapBlock(bytes, &reused);
  }
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!p) throw EOutOfMemory("Out of memory");
  return ZeroedBuffer(static_cast<std::uint8_t*>(p));
}

void ReleaseKeptMemory() noexcept { DropSpare(); }

void ReturnLargeHeapBlocksPromptly() noexcept {
#if defined(__GLIBC__)
  // The C library's own starting threshold, fixed: setting it stops the raising.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A byte count from a cgroup file; 0 for "max", a missing file or junk.
std::size_t CgroupBytes(const std::string& path) {
  const std::string text = ReadSmallFile(path);
  if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
  return static_cast<std::size_t>(std::strtoull(text.c_str(), nullptr, 10));
}

// The process's folder in a hierarchy: "0::/path" (v2) or the line naming
// "memory" among its controllers (v1).
std::string CgroupFolder(bool v2) {
  std::istringstream lines(ReadSmallFile("/proc/self/cgroup"));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(':');
    if (first == std::string::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (v2 ? controllers.empty() : (("," + controllers + ",").find(",memory,") != std::string::npos))
      return line.substr(second + 1);
  }
  return {};
}

// Room left under the control group's memory limit; 0 when none is known.
std::size_t CgroupRoom() {
  struct Layout {
    bool v2;
    const char* root;
    const char* limit;
    const char* usage;
  };
  const Layout layouts[] = {{true, "/sys/fs/cgroup", "/memory.max", "/memory.current"},
                            {false, "/sys/fs/cgroup/memory", "/memory.limit_in_bytes", "/memory.usage_in_bytes"}};
  for (const Layout& l : layouts) {
    const std::string own = std::string(l.root) + CgroupFolder(l.v2);
    // A container often sees its own folder as the root of the hierarchy.
    for (const std::string& folder : {own, std::string(l.root)}) {
      const std::size_t limit = CgroupBytes(folder + l.limit);
      if (limit == 0 || limit >= (std::numeric_limits<std::size_t>::max() >> 2)) continue;
      const std::size_t usage = CgroupBytes(folder + l.usage);
      return limit > usage ? limit - usage : 1;
    }
  }
  return 0;
}

// Room left under RLIMIT_AS; 0 when there is no limit.
std::size_t AddressSpaceRoom() {
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return 0;
  std::istringstream statm(ReadSmallFile("/proc/self/statm"));
  unsigned long long pages = 0;
  statm >> pages;
  const unsigned long long used = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  return as.rlim_cur > used ? static_cast<std::size_t>(as.rlim_cur - used) : 1;
}

}  // namespace

MemoryBudget MemoryBudget::Read() {
  std::size_t least = std::numeric_limits<std::size_t>::max();
  for (const std::size_t part : {AvailableMemory(), CgroupRoom(), AddressSpaceRoom()})
    if (part != 0 && part < least) least = part;
  return MemoryBudget(least);
}

}  // namespace plorix
