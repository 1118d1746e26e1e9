// Bands of rows made on a helper thread while the caller uses the band
// before: the decoder of a large photo runs ahead of its encoder by one band.
//
// Two bands of storage: the helper fills one while the caller reads the
// other, so the memory cost is one band over reading in place. Bands are made
// in order, top first, by the same calls in the same order as the caller
// would make them itself, so the rows are the same bytes; what filling a band
// raised is raised to the caller when it asks for that band, never earlier,
// so the caller fails at the very row it would have failed at alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pixels/helper_threads.h"

namespace plorix {

class BandPipeline {
 public:
  // Bands of storage: the one the caller reads and those the helper may fill
  // ahead of it.
  static constexpr int kBands = 2;

  // Fills rows[0] .. rows[count-1] with the rows from `first` on. Called on
  // the helper thread for each band in turn; may raise.
  using Fill = std::function<void(int first, int count, std::uint8_t* const* rows)>;

  // Starts the helper on `lease`'s processor for `height` rows in bands of
  // `bandRows`, each row `rowBytes` long. Raises std::system_error when no
  // thread can be started (nothing was filled then).
  BandPipeline(int height, int bandRows, std::size_t rowBytes, Fill fill, HelperThreads::Lease lease);
  // Stops the helper after the band it is filling and waits for it.
  ~BandPipeline();
  BandPipeline(const BandPipeline&) = delete;
  BandPipeline& operator=(const BandPipeline&) = delete;

  // The next band's rows (`count` of them), the caller's to read and change
  // until the next call, which gives them back. Raises what filling this band raised.
  std::uint8_t* const* Next(int* count);

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t*> rows;
    int count = 0;
    std::exception_ptr failure;
  };

  void Run() noexcept;
  int Bands() const noexcept { return (height_ + bandRows_ - 1) / bandRows_; }

  const int height_;
  const int bandRows_;
  const Fill fill_;
  HelperThreads::Lease lease_;
  Slot slots_[kBands];  // band b in slots_[b % kBands]; the helper writes a
                        // slot only while the caller has given it back

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  int filled_ = 0;    // bands the helper has finished (or failed)
  int returned_ = 0;  // bands the caller has given back
  bool stop_ = false;

  int handedOut_ = 0;          // the caller's own count
  std::exception_ptr failed_;  // what a band handed out raised

  std::thread helper_;  // last: started once everything above exists
};

}  // namespace plorix
