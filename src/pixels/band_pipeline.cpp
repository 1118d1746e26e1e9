#include "pixels/band_pipeline.h"

#include <algorithm>
#include <utility>

namespace plorix {

BandPipeline::BandPipeline(int height, int bandRows, std::size_t rowBytes, Fill fill, HelperThreads::Lease lease)
    : height_(height), bandRows_(bandRows), fill_(std::move(fill)), lease_(std::move(lease)) {
  for (Slot& slot : slots_) {
    slot.bytes.resize(rowBytes * static_cast<std::size_t>(bandRows));
    slot.rows.resize(static_cast<std::size_t>(bandRows));
    for (int k = 0; k < bandRows; ++k)
      slot.rows[static_cast<std::size_t>(k)] = slot.bytes.data() + rowBytes * static_cast<std::size_t>(k);
  }
  helper_ = std::thread([this] { Run(); });
}

BandPipeline::~BandPipeline() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

void BandPipeline::Run() noexcept {
  for (int band = 0; band < Bands(); ++band) {
    {
      // Band b goes where band b-kBands was: wait until the caller gave that back.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || band - returned_ < kBands; });
      if (stop_) return;
    }
    Slot& slot = slots_[band % kBands];
    const int first = band * bandRows_;
    slot.count = std::min(bandRows_, height_ - first);
    bool failed = false;
    try {
      fill_(first, slot.count, slot.rows.data());
    } catch (...) {
      slot.failure = std::current_exception();
      failed = true;
    }
    {
      std::lock_guard lock(mutex_);
      filled_ = band + 1;
    }
    changed_.notify_all();
    // Nothing after a failure: the caller stops at that band.
    if (failed) return;
  }
}

std::uint8_t* const* BandPipeline::Next(int* count) {
  // The helper stopped at a failed band: asking again raises it again.
  if (failed_) std::rethrow_exception(failed_);
  if (handedOut_ >= Bands()) {
    *count = 0;
    return slots_[0].rows.data();
  }
  Slot& slot = slots_[handedOut_ % kBands];
  {
    std::unique_lock lock(mutex_);
    returned_ = handedOut_;  // the band handed out before is done with
    changed_.notify_all();
    changed_.wait(lock, [&] { return filled_ > handedOut_; });
  }
  ++handedOut_;
  if (slot.failure) {
    failed_ = slot.failure;
    std::rethrow_exception(failed_);
  }
  *count = slot.count;
  return slot.rows.data();
}

}  // namespace plorix
