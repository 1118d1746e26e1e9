// Processors left over by the image threads, lent to the work of one file.
//
// A batch runs as many image threads as it has processors. While every one of
// them is busy a file gains nothing from a thread of its own; when fewer files
// are in flight (one large photo alone, the last files of a batch) a free
// processor can decode the next rows while the current ones are encoded. The
// run owns one HelperThreads and hands it to every image thread's codec
// objects; the count is the only thing they share. The count is the
// scheduler's, but it sits here, below the codec, because the band pipeline
// is the lowest code that takes a lease: the driver cannot be included from
// here, and the driver can include this.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace plorix {

class HelperThreads {
 public:
  // Below this many pixels a band of rows takes little longer to make than to
  // hand over, and a thread costs more than it saves.
  static constexpr std::size_t kWorthPixels = std::size_t{1} << 19;

  // `spare`: the processors free when no file is in progress; images smaller
  // than `minimumPixels` get no helper.
  explicit HelperThreads(int spare, std::size_t minimumPixels = kWorthPixels) noexcept
      : minimumPixels_(minimumPixels), spare_(spare) {}

  std::size_t MinimumPixels() const noexcept { return minimumPixels_; }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  // A processor held until the lease is destroyed, or none (false).
  class Lease {
   public:
    Lease() noexcept = default;
    ~Lease() { Return(); }
    Lease(Lease&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Lease& operator=(Lease&& other) noexcept {
      if (this != &other) {
        Return();
        owner_ = std::exchange(other.owner_, nullptr);
      }
      return *this;
    }
    explicit operator bool() const noexcept { return owner_ != nullptr; }

   private:
    friend class HelperThreads;
    explicit Lease(HelperThreads* owner) noexcept : owner_(owner) {}
    void Return() noexcept {
      if (owner_) owner_->spare_.fetch_add(1, std::memory_order_relaxed);
      owner_ = nullptr;
    }
    HelperThreads* owner_ = nullptr;
  };

  // A processor for a helper thread when one is free now.
  Lease TryTake() noexcept {
    int free = spare_.load(std::memory_order_relaxed);
    while (free > 0) {
      if (spare_.compare_exchange_weak(free, free - 1, std::memory_order_relaxed)) return Lease(this);
    }
    return Lease();
  }

  // The processor an image thread works on while it has a file: always
  // granted (the count may go below zero for a moment when a helper took the
  // last one just before).
  Lease Occupy() noexcept {
    spare_.fetch_sub(1, std::memory_order_relaxed);
    return Lease(this);
  }

 private:
  const std::size_t minimumPixels_;
  // Only a count: what a lease guards is a processor, not memory, so relaxed
  // order suffices.
  std::atomic<int> spare_;
};

}  // namespace plorix
