// Memory for images. An image that cannot fit must end in the "Out of
// memory" report, not in the kernel's OOM killer halfway through: a run reads
// once what memory it may use (MemoryBudget) and each file is checked against
// that before its pixels are laid out. Large blocks come from their own
// mappings on huge pages where the kernel gives them (a 72 MB frame then
// costs a few dozen page faults instead of some eighteen thousand); keeping
// one for the next file is the frame pool's business (pixels/frame_pool.h),
// not this file's: nothing here is shared between callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plorix {

// What this process may still use, read once (per batch): the least of the
// machine's available memory (MemAvailable plus free swap), the headroom of
// its control groups and of each group above them (memory.max less
// memory.current, or memory.limit_in_bytes less memory.usage_in_bytes under
// the older interface) and the headroom of its address space (RLIMIT_AS less
// the address space in use). A limit that cannot be
// read, or that is not set, does not count.
class MemoryBudget {
 public:
  static MemoryBudget Read();
  // A budget of exactly `bytes`.
  explicit constexpr MemoryBudget(std::size_t bytes) noexcept : bytes_(bytes) {}

  std::size_t Bytes() const noexcept { return bytes_; }
  // Raises EOutOfMemory ("Out of memory") when `bytes` exceed the budget.
  void Require(std::size_t bytes) const;

 private:
  std::size_t bytes_;
};

// The check for code that holds no budget of its own: reads one now and
// requires `bytes` of it. Meant for once per file, not per allocation.
void EnsureAllocatable(std::size_t bytes);

// From now on large heap blocks (libjpeg's buffers) get mappings of their
// own that go back to the system when freed. Otherwise the C library raises
// that threshold as large blocks are freed, and every thread's heap keeps its
// largest buffer: N image threads working one after the other would hold N
// of them. The price is fresh pages (faults) for every such block.
void ReturnLargeHeapBlocksPromptly() noexcept;

// Gives the heap's free memory back to the system, as far as it can: after
// the image threads have ended, a file done alone then meets the memory of
// a run that never had them.
void ReturnFreeHeapMemory() noexcept;

// rows * stride with overflow detection; raises EOutOfMemory on overflow.
std::size_t CheckedImageBytes(std::size_t stride, std::size_t rows);

// Releases a block from AllocateZeroed or AllocateUninitialized: a small one
// goes back to the heap, a large mapping is unmapped.
struct FreeDeleter {
  std::size_t mapped = 0;  // length of the mapping; 0 for a heap block
  void operator()(void* p) const noexcept;
};
// A block from the heap or a mapping of its own, owned; whether it reads as
// zero depends on the call that gave it, not on the type.
using MemoryBlock = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Blocks from this size up are mappings of their own, aligned to the huge
// page size and advised to use huge pages.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// A zero-filled block of `bytes` bytes. EOutOfMemory when it cannot be had.
MemoryBlock AllocateZeroed(std::size_t bytes);

// A block of `bytes` bytes whose content is unspecified: for callers that
// write every byte they read. EOutOfMemory when it cannot be had.
MemoryBlock AllocateUninitialized(std::size_t bytes);

// For the platform layers: a large block of its own (zero-filled, as fresh
// pages are; its deleter gives it back with UnmapLargeBlock), and the giving
// back. EOutOfMemory when the system refuses the block.
MemoryBlock MapLargeBlock(std::size_t bytes);
void UnmapLargeBlock(void* p, std::size_t mapped) noexcept;

// The length of the mapping a large block of `bytes` gets (whole small pages).
std::size_t MappedLength(std::size_t bytes) noexcept;

}  // namespace plorix
