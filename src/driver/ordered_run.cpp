#include "driver/ordered_run.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace plorix {
namespace {

class OrderedRun {
 public:
  OrderedRun(OrderedFiles& files, const OrderedRunOptions& options)
      : files_(files),
        count_(files.Count()),
        jobs_(options.jobs < 1 ? 1 : static_cast<std::size_t>(options.jobs)),
        budget_(options.memoryBudget),
        threadBytes_(options.threadBytes),
        helperBytes_(options.helperBytes),
        peaks_(count_),
        peakKnown_(count_, false),
        results_(count_) {}

  // Leaving early (a failure raised on this thread): the image threads finish
  // the file they hold, and every output not yet named is discarded with the
  // results.
  ~OrderedRun() { StopThreads(); }

  OrderedRun(const OrderedRun&) = delete;
  OrderedRun& operator=(const OrderedRun&) = delete;

  void Run() {
    StartThreads();
    while (reported_ < count_) {
      if (threads_.empty()) {
        // Not one image thread fits beside the largest file to come, or none
        // could be started: this file on this thread, as one after the other
        // would do it; threads may fit beside the files after it.
        files_.Report(files_.RunAlone(reported_));
        next_ = ++reported_;
        if (reported_ < count_) StartThreads();
        continue;
      }
      std::unique_ptr<FileOutcome> outcome;
      std::exception_ptr error;
      WaitForHead(&outcome, &error);
      FileReport report;
      bool committed = false;
      if (!error) {
        try {
          report = files_.Commit(reported_, std::move(outcome));
          committed = true;
        } catch (...) {
          // Done again alone below; that run's failure, if any, is the one reported.
        }
      }
      if (!committed) {
        // Whatever failed (a damaged file, memory, disk space, a name) is met
        // again under a sequential run's conditions: no other image thread,
        // no later output, nothing reported in between.
        StopThreads();
        report = files_.RunAlone(reported_);
        next_ = reported_ + 1;
      }
      files_.Report(report);
      ++reported_;
      if (!committed && reported_ < count_) StartThreads();
    }
    StopThreads();
  }

 private:
  struct Work {
    std::size_t index;
    std::size_t reserved;  // bytes counted in reserved_ while the file is in flight
  };
  struct Result {
    bool done = false;
    std::unique_ptr<FileOutcome> outcome;
    std::exception_ptr error;
  };

  void StartThreads() {
    // As many threads as the budget holds beside the largest peak to come: a
    // thread started where its cost does not fit would only make that file
    // fail where the sequential run succeeds, in a thread and then alone.
    std::size_t threads = jobs_;
    const std::size_t largest = LargestPeakFrom(reported_);
    while (threads > 0 && (largest > budget_ || ThreadsCost(threads) > budget_ - largest)) --threads;
    const std::size_t cost = ThreadsCost(threads);
    planBudget_ = cost < budget_ ? budget_ - cost : 0;
    for (std::size_t k = threads_.size(); k < threads; ++k) {
      try {
        threads_.emplace_back(&OrderedRun::ImageThread, this, files_.NewWorker());
      } catch (...) {
        // A thread (or its codec objects) that cannot be had: run with those
        // there are; with none, Run does the files itself.
        break;
      }
    }
  }

  // Waits for the image threads to finish what they hold, then discards every
  // result not yet reported (their outputs vanish unnamed) and every admission.
  void StopThreads() noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    queue_.clear();
    inFlight_ = 0;
    reserved_ = 0;
    for (std::size_t i = reported_; i < count_; ++i) results_[i] = Result{};
  }

  // Admits files in list order as far as the rules allow; see RunOrdered.
  void Admit() {
    const std::size_t window = 2 * threads_.size();
    while (next_ < count_ && next_ - reported_ < window) {
      const std::optional<std::size_t> waitsFor = files_.WaitsFor(next_);
      // Every file before reported_ is committed; the one waited for must be.
      if (waitsFor && *waitsFor >= reported_) return;
      const std::size_t peak = Peak(next_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inFlight_ >= threads_.size()) return;
        if (inFlight_ > 0 && (peak > planBudget_ || reserved_ > planBudget_ - peak)) return;
        reserved_ += peak;
        ++inFlight_;
        queue_.push_back(Work{next_, peak});
      }
      workReady_.notify_one();
      ++next_;
    }
  }

  // What `threads` image threads cost with every helper the files may start.
  std::size_t ThreadsCost(std::size_t threads) const {
    if (threads == 0) return 0;
    const std::size_t own = threads * threadBytes_;
    const std::size_t helpers = (jobs_ - 1) * helperBytes_;
    return own > std::numeric_limits<std::size_t>::max() - helpers ? std::numeric_limits<std::size_t>::max()
                                                                   : own + helpers;
  }

  // The largest planned peak from file `from` on, read for every file the
  // first time, in list order (a file that waits for an earlier commit is
  // looked at only when admitted, and not counted here).
  std::size_t LargestPeakFrom(std::size_t from) {
    if (largestFrom_.empty()) {
      largestFrom_.assign(count_ + 1, 0);
      for (std::size_t i = 0; i < count_; ++i) largestFrom_[i] = files_.WaitsFor(i) ? 0 : Peak(i);
      for (std::size_t i = count_; i-- > 0;) largestFrom_[i] = std::max(largestFrom_[i], largestFrom_[i + 1]);
    }
    return from < count_ ? largestFrom_[from] : 0;
  }

  std::size_t Peak(std::size_t index) {
    if (!peakKnown_[index]) {
      peaks_[index] = files_.PeakBytes(index);
      peakKnown_[index] = true;
    }
    return peaks_[index];
  }

  // Until the result of file reported_ is there, admitting more files
  // whenever an image thread finishes one.
  void WaitForHead(std::unique_ptr<FileOutcome>* outcome, std::exception_ptr* error) {
    for (;;) {
      Admit();
      std::unique_lock<std::mutex> lock(mutex_);
      Result& head = results_[reported_];
      if (head.done) {
        *outcome = std::move(head.outcome);
        *error = head.error;
        head = Result{};
        return;
      }
      const std::size_t finished = finished_;
      fileDone_.wait(lock, [&] { return finished_ != finished; });
    }
  }

  // The loop of one image thread. Nothing raised by the work leaves it: a
  // failure is kept with the file's result for the calling thread.
  void ImageThread(std::unique_ptr<FileWorker> worker) {
    for (;;) {
      Work work{};
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        work = queue_.front();
        queue_.pop_front();
      }
      std::unique_ptr<FileOutcome> outcome;
      std::exception_ptr error;
      try {
        outcome = worker->Produce(work.index);
      } catch (...) {
        error = std::current_exception();
      }
      // A thread keeps memory of its last file for the next (frames are
      // reused); that is only planned for while every thread may keep as much.
      if (work.reserved > budget_ / jobs_) worker->ReleaseHeldMemory();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        Result& result = results_[work.index];
        result.outcome = std::move(outcome);
        result.error = std::move(error);
        result.done = true;
        reserved_ -= work.reserved;
        --inFlight_;
        ++finished_;
      }
      fileDone_.notify_one();
    }
  }

  // Used by the calling thread only.
  OrderedFiles& files_;
  const std::size_t count_;
  const std::size_t jobs_;
  const std::size_t budget_;
  const std::size_t threadBytes_;
  const std::size_t helperBytes_;
  std::size_t planBudget_ = 0;      // budget_ less what the running image threads cost
  std::vector<std::size_t> peaks_;  // planned peak per file, read once
  std::vector<bool> peakKnown_;
  std::vector<std::size_t> largestFrom_;  // the largest planned peak from each file on
  std::vector<std::thread> threads_;
  std::size_t next_ = 0;      // the next file to admit
  std::size_t reported_ = 0;  // files before this one are committed and reported

  // Shared with the image threads; everything below is guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable workReady_;  // queue_ filled or stopping_ set
  std::condition_variable fileDone_;   // finished_ went up
  std::deque<Work> queue_;             // admitted, not yet taken by a thread
  std::vector<Result> results_;        // per file; filled by the image threads
  std::size_t inFlight_ = 0;           // admitted and not finished
  std::size_t reserved_ = 0;           // planned bytes of the files in flight
  std::size_t finished_ = 0;           // files finished so far (wakes the caller)
  bool stopping_ = false;              // image threads leave before taking more work
};

}  // namespace

void RunOrdered(OrderedFiles& files, const OrderedRunOptions& options) {
  OrderedRun run(files, options);
  run.Run();
}

}  // namespace plorix
