// Guards large allocations: an image that cannot fit must end in the
// "Out of memory" report, not in the kernel's OOM killer halfway through.
// Large pixel blocks are also where the time goes when memory is fresh (one
// page fault per 4 KiB), so they come from huge pages where the kernel gives
// them, and a released one is kept for the next image of the same run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plorix {

// The memory a batch may plan to use, read once: the least of the memory
// available now, the room left under the control group's limit, and the
// room left under the address-space limit (RLIMIT_AS). Unknown parts do not
// count; with none known the budget is unbounded.
class MemoryBudget {
 public:
  static MemoryBudget Read();
  std::size_t Bytes() const noexcept { return bytes_; }

 private:
  explicit MemoryBudget(std::size_t bytes) : bytes_(bytes) {}
  std::size_t bytes_;
};

// Raises EOutOfMemory ("Out of memory") when `bytes` cannot plausibly be had:
// more than the address-space limit leaves, or more than the machine has
// available. Overflowing size arithmetic must be caught by the caller first
// (see CheckedImageBytes).
void EnsureAllocatable(std::size_t bytes);

// Gives the calling thread's kept block (see FreeDeleter) back to the system.
void ReleaseKeptMemory() noexcept;

// From now on large heap blocks (libjpeg's buffers) get mappings of their
// own that go back to the system when freed. Otherwise the C library raises
// that threshold as large blocks are freed, and every thread's heap keeps its
// largest buffer: N image threads working one after the other would hold N
// of them. The price is fresh pages (faults) for every such block.
void ReturnLargeHeapBlocksPromptly() noexcept;

// rows * stride with overflow detection; raises EOutOfMemory on overflow.
std::size_t CheckedImageBytes(std::size_t stride, std::size_t rows);

// Releases a block from AllocateZeroed or AllocateUninitialized: a small one
// goes back to the heap, a large mapping is unmapped or kept for reuse.
struct FreeDeleter {
  std::size_t mapped = 0;  // length of the mapping; 0 for a heap block
  void operator()(void* p) const noexcept;
};
using ZeroedBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// A zero-filled block of `bytes` bytes, checked by EnsureAllocatable first.
ZeroedBuffer AllocateZeroed(std::size_t bytes);

// A block of `bytes` bytes whose content is unspecified (a reused block holds
// what its last user left): for callers that write every byte they read.
// Checked by EnsureAllocatable first.
ZeroedBuffer AllocateUninitialized(std::size_t bytes);

}  // namespace plorix
