#include "pixels/frame_pool.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "runtime/exceptions.h"

namespace plorix {

// The one frame a pool keeps. Buffers hold it by shared ownership; the
// mutex makes a release on another thread than the pool's safe.
struct PixelBuffer::Store {
  std::mutex mutex;
  MemoryBlock kept;  // a mapping, or null

  // Keeps the larger of `block` and the frame kept so far.
  void Keep(MemoryBlock block) noexcept {
    std::lock_guard<std::mutex> lock(mutex);
    if (!kept || kept.get_deleter().mapped < block.get_deleter().mapped) kept = std::move(block);
  }

  // The kept frame when it holds `length` bytes without wasting more than
  // half of itself; otherwise drops it, since it would only stand in the way.
  MemoryBlock Lend(std::size_t length) noexcept {
    std::lock_guard<std::mutex> lock(mutex);
    MemoryBlock frame = std::move(kept);
    if (frame && frame.get_deleter().mapped >= length && frame.get_deleter().mapped / 2 <= length) return frame;
    return MemoryBlock();
  }
};

namespace {

std::size_t WithSlack(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - PixelBuffer::kSlack) throw EOutOfMemory("Out of memory");
  return bytes + PixelBuffer::kSlack;
}

}  // namespace

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)), home_(std::move(other.home_)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    Reset();
    block_ = std::move(other.block_);
    size_ = std::exchange(other.size_, 0);
    home_ = std::move(other.home_);
  }
  return *this;
}

void PixelBuffer::Reset() noexcept {
  if (home_ && block_ && block_.get_deleter().mapped != 0) home_->Keep(std::move(block_));
  block_.reset();
  home_.reset();
  size_ = 0;
}

PixelBuffer PixelBuffer::Zeroed(std::size_t bytes) {
  return PixelBuffer(AllocateZeroed(WithSlack(bytes)), bytes, nullptr);
}

PixelBuffer PixelBuffer::Uninitialized(std::size_t bytes) {
  return PixelBuffer(AllocateUninitialized(WithSlack(bytes)), bytes, nullptr);
}

FramePool::FramePool(MemoryBudget budget) : budget_(budget), store_(std::make_shared<PixelBuffer::Store>()) {}
FramePool::~FramePool() = default;

PixelBuffer FrameLender::Take(std::size_t bytes) const {
  const std::size_t total = WithSlack(bytes);
  if (!store_ || total < kHugePageBytes) return PixelBuffer::Uninitialized(bytes);
  MemoryBlock frame = store_->Lend(MappedLength(total));
  if (!frame) frame = AllocateUninitialized(total);
  return PixelBuffer(std::move(frame), bytes, store_);
}

PixelBuffer FrameLender::TakeZeroed(std::size_t bytes) const {
  const std::size_t total = WithSlack(bytes);
  if (!store_ || total < kHugePageBytes) return PixelBuffer::Zeroed(bytes);
  MemoryBlock frame = store_->Lend(MappedLength(total));
  if (frame) {
    std::memset(frame.get(), 0, total);
  } else {
    frame = AllocateZeroed(total);  // a fresh mapping reads as zero already
  }
  return PixelBuffer(std::move(frame), bytes, store_);
}

void FramePool::Trim() noexcept {
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->kept.reset();
}

std::size_t FramePool::KeptBytes() const noexcept {
  std::lock_guard<std::mutex> lock(store_->mutex);
  return store_->kept ? store_->kept.get_deleter().mapped : 0;
}

}  // namespace plorix
