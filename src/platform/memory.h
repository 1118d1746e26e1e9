// Guards large allocations: an image that cannot fit must end in the
// "Out of memory" report, not in the kernel's OOM killer halfway through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plorix {

// Raises EOutOfMemory ("Out of memory") when `bytes` cannot plausibly be had:
// more than the address-space limit leaves, or more than the machine has
// available. Overflowing size arithmetic must be caught by the caller first
// (see CheckedImageBytes).
void EnsureAllocatable(std::size_t bytes);

// rows * stride with overflow detection; raises EOutOfMemory on overflow.
std::size_t CheckedImageBytes(std::size_t stride, std::size_t rows);

struct FreeDeleter {
  void operator()(void* p) const noexcept;
};
using ZeroedBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// A zero-filled block of `bytes` bytes, checked by EnsureAllocatable first.
// Large blocks come straight from fresh zero pages, so zeroing costs nothing.
ZeroedBuffer AllocateZeroed(std::size_t bytes);

}  // namespace plorix
