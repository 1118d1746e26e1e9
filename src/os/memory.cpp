#include "os/memory.h"

#include <cstdlib>
#include <limits>

#include "runtime/exceptions.h"

namespace plorix {

void MemoryBudget::Require(std::size_t bytes) const {
  if (bytes > bytes_) throw EOutOfMemory("Out of memory");
}

void EnsureAllocatable(std::size_t bytes) { MemoryBudget::Read().Require(bytes); }

std::size_t CheckedImageBytes(std::size_t stride, std::size_t rows) {
  if (rows != 0 && stride > std::numeric_limits<std::size_t>::max() / rows) {
    throw EOutOfMemory("Out of memory");
  }
  return stride * rows;
}

// Whole small pages: the kernel backs every whole huge page of the block
// with one and the rest with small pages, so nothing beyond the block is
// ever touched.
std::size_t MappedLength(std::size_t bytes) noexcept {
  constexpr std::size_t kPage = 4096;
  if (bytes > std::numeric_limits<std::size_t>::max() - (kPage - 1)) return 0;
  return (bytes + kPage - 1) / kPage * kPage;
}

void FreeDeleter::operator()(void* p) const noexcept {
  if (!p) return;
  if (mapped == 0) {
    std::free(p);
    return;
  }
  UnmapLargeBlock(p, mapped);
}

MemoryBlock AllocateZeroed(std::size_t bytes) {
  // A fresh mapping reads as zero already.
  if (bytes >= kHugePageBytes) return MapLargeBlock(bytes);
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!p) throw EOutOfMemory("Out of memory");
  return MemoryBlock(static_cast<std::uint8_t*>(p));
}

MemoryBlock AllocateUninitialized(std::size_t bytes) {
  if (bytes >= kHugePageBytes) return MapLargeBlock(bytes);
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!p) throw EOutOfMemory("Out of memory");
  return MemoryBlock(static_cast<std::uint8_t*>(p));
}

}  // namespace plorix
