// Pixel memory: the buffer type every block of pixels lives in, and the pool
// that lends large ones (frames) and takes them back.
//
// A batch decodes image after image of much the same size. A frame on huge
// pages handed on from one file to the next spares both the page faults of
// fresh memory and the kernel's zeroing; that reuse is what puts flip_vert
// and the turns near half of a streamed decode. Whoever runs files owns one
// FramePool and hands it to its JPEG object: the one-thread batch one, each
// image thread one, and the batch one more for the files it does alone;
// nothing is shared between pools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "os/memory.h"

namespace plorix {

class FramePool;

// A block of `size()` bytes followed by kSlack more that may be read and
// written: a 3-byte pixel may then be moved as one 4-byte word even when it is
// the last one. A buffer lent by a pool goes back to it when released (the
// pool's store lives as long as any buffer it lent, so the order in which the
// two go does not matter).
class PixelBuffer {
 public:
  static constexpr std::size_t kSlack = 4;

  PixelBuffer() noexcept = default;
  ~PixelBuffer() { Reset(); }
  PixelBuffer(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // Blocks of their own, lent by no pool. EOutOfMemory when they cannot be had.
  static PixelBuffer Zeroed(std::size_t bytes);
  static PixelBuffer Uninitialized(std::size_t bytes);

  std::uint8_t* data() noexcept { return block_.get(); }
  const std::uint8_t* data() const noexcept { return block_.get(); }
  std::size_t size() const noexcept { return size_; }
  explicit operator bool() const noexcept { return block_ != nullptr; }

  void Reset() noexcept;

 private:
  friend class FramePool;
  friend class FrameLender;
  struct Store;
  PixelBuffer(MemoryBlock block, std::size_t size, std::shared_ptr<Store> home) noexcept
      : block_(std::move(block)), size_(size), home_(std::move(home)) {}

  MemoryBlock block_;
  std::size_t size_ = 0;
  std::shared_ptr<Store> home_;  // the pool a large block goes back to
};

// A handle on a pool's frames for whatever may need a frame later (a
// recorded transform that decodes when it is read). Copies share the pool's
// store, so a handle stays valid after the pool is gone. A default handle
// lends blocks of their own.
class FrameLender {
 public:
  FrameLender() noexcept = default;
  // See FramePool::Take and TakeZeroed.
  PixelBuffer Take(std::size_t bytes) const;
  PixelBuffer TakeZeroed(std::size_t bytes) const;

 private:
  friend class FramePool;
  explicit FrameLender(std::shared_ptr<PixelBuffer::Store> store) noexcept : store_(std::move(store)) {}
  std::shared_ptr<PixelBuffer::Store> store_;
};

class FramePool {
 public:
  // The budget every file run with this pool is checked against.
  explicit FramePool(MemoryBudget budget);
  ~FramePool();
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // The once-per-file check: raises EOutOfMemory ("Out of memory") when a
  // file needing `bytes` cannot fit in the budget.
  void Admit(std::size_t bytes) const { budget_.Require(bytes); }

  // A block of `bytes` (plus the slack), its content unspecified (a frame
  // handed on holds what its last user left): for callers that write every
  // byte they read. A large block is the frame kept from an earlier file when
  // it fits without wasting more than half of itself, else a fresh mapping.
  PixelBuffer Take(std::size_t bytes) const { return Lender().Take(bytes); }
  // The same, zero-filled.
  PixelBuffer TakeZeroed(std::size_t bytes) const { return Lender().TakeZeroed(bytes); }
  FrameLender Lender() const noexcept { return FrameLender(store_); }

  // Gives the kept frame back to the system.
  void Trim() noexcept;
  // Length of the frame kept for the next file (0 when none).
  std::size_t KeptBytes() const noexcept;

 private:
  MemoryBudget budget_;
  std::shared_ptr<PixelBuffer::Store> store_;
};

}  // namespace plorix
