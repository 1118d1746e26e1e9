#include "platform/memory.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/exceptions.h"

namespace plorix {
namespace {

// Blocks from this size up come straight from the system, whose fresh pages
// read as zero; smaller ones from the heap.
constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

// Whether `bytes` can plausibly be had: within the address space the process
// has left (2 GB in all for the 32-bit build) and within what the system can
// still commit (memory and page file).
bool FitsInMemory(std::size_t bytes) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return true;
  return bytes < status.ullAvailVirtual && bytes <= status.ullAvailPageFile;
}

ZeroedBuffer MapBlock(std::size_t bytes) {
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!p) throw EOutOfMemory("Out of memory");
  return ZeroedBuffer(static_cast<std::uint8_t*>(p), FreeDeleter{bytes});
}

}  // namespace

void EnsureAllocatable(std::size_t bytes) {
  if (!FitsInMemory(bytes)) throw EOutOfMemory("Out of memory");
}

void FreeDeleter::operator()(void* p) const noexcept {
  if (!p) return;
  if (mapped == 0) {
    std::free(p);
  } else {
    ::VirtualFree(p, 0, MEM_RELEASE);
  }
}

ZeroedBuffer AllocateZeroed(std::size_t bytes) {
  EnsureAllocatable(bytes);
  if (bytes >= kLargeBlock) return MapBlock(bytes);
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!p) throw EOutOfMemory("Out of memory");
  return ZeroedBuffer(static_cast<std::uint8_t*>(p));
}

ZeroedBuffer AllocateUninitialized(std::size_t bytes) {
  EnsureAllocatable(bytes);
  if (bytes >= kLargeBlock) return MapBlock(bytes);
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!p) throw EOutOfMemory("Out of memory");
  return ZeroedBuffer(static_cast<std::uint8_t*>(p));
}

// Large blocks go straight back to the system here: nothing is kept.
void ReleaseKeptMemory() noexcept {}

void ReturnLargeHeapBlocksPromptly() noexcept {}

MemoryBudget MemoryBudget::Read() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return MemoryBudget(static_cast<std::size_t>(-1));
  // What can still be committed, within the address space left to the process.
  const unsigned long long room = std::min<unsigned long long>(status.ullAvailPageFile, status.ullAvailVirtual);
  return MemoryBudget(static_cast<std::size_t>(std::min<unsigned long long>(room, static_cast<std::size_t>(-1))));
}

}  // namespace plorix
