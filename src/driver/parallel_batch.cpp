#include "driver/parallel_batch.h"

#include <map>
#include <optional>
#include <utility>

#include "driver/ordered_run.h"
#include "driver/output_names.h"
#include "driver/peak_estimate.h"
#include "os/file_identity.h"
#include "os/memory.h"
#include "os/threads.h"
#include "pixels/frame_pool.h"
#include "pixels/helper_threads.h"

namespace plorix {
namespace {

struct ProducedOutcome : FileOutcome {
  explicit ProducedOutcome(FilePlan p) : plan(std::move(p)) {}
  FilePlan plan;
  ProducedFile file;
};

// One image thread's tools: a JPEG object and a frame pool of its own, as the
// batch has one of each.
class BatchWorker : public FileWorker {
 public:
  BatchWorker(const std::vector<std::string>& sources, const BatchRequest& request, std::size_t budget,
              HelperThreads& helpers)
      : sources_(sources), request_(request), helpers_(helpers), frames_(MemoryBudget(budget)) {
    image_ = NewImage();
  }
  std::unique_ptr<FileOutcome> Produce(std::size_t index) override {
    // This thread's processor is busy with the file; what is left over may
    // help a large file along (the last files of a batch, mostly).
    const HelperThreads::Lease busy = helpers_.Occupy();
    auto outcome = std::make_unique<ProducedOutcome>(PlanFile(sources_[index], request_));
    outcome->file = ProduceFile(outcome->plan, request_, {*image_, frames_, true});
    return outcome;
  }
  void ReleaseHeldMemory() noexcept override {
    // The JPEG object keeps the last file's bytes and pixels: a fresh one
    // takes its place (its frames go back to the pool, which lets go of its
    // kept frame last). Without memory for the fresh object the old one stays.
    try {
      image_ = NewImage();
    } catch (...) {
    }
    frames_.Trim();
  }

 private:
  std::unique_ptr<TJPEGImage> NewImage() {
    auto image = std::make_unique<TJPEGImage>();
    image->SetFramePool(&frames_);
    image->SetCompressionQuality(request_.run.quality);
    image->SetHelperThreads(&helpers_);
    return image;
  }

  const std::vector<std::string>& sources_;  // read only while the run lasts
  const BatchRequest& request_;
  HelperThreads& helpers_;  // the run's, shared by every image thread
  FramePool frames_;        // before image_: outlives what it lends to
  std::unique_ptr<TJPEGImage> image_;
};

// For each source, the last earlier file whose output replaces it: with
// overwriting on, an output takes its wanted name, and a source of that name
// (or, looked at now, the same file under another name) must be read after
// that commit, as one file after the other reads it. With overwriting off an
// output never takes a name that exists, so no listed source changes.
std::vector<std::optional<std::size_t>> OutputsReadLater(const std::vector<std::string>& sources,
                                                         const BatchRequest& request) {
  std::vector<std::optional<std::size_t>> waitsFor(sources.size());
  if (!request.run.overwrite) return waitsFor;
  std::map<std::string, std::size_t> byName;
  std::map<FileIdentity, std::size_t> byIdentity;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::optional<std::size_t> last;
    if (auto it = byName.find(sources[i]); it != byName.end()) last = it->second;
    if (auto id = IdentityOf(sources[i])) {
      if (auto it = byIdentity.find(*id); it != byIdentity.end() && (!last || it->second > *last)) last = it->second;
    }
    waitsFor[i] = last;
    const std::string target =
        WantedOutputName(sources[i], request.operation, request.run.addOperationToName, request.outputs);
    byName[target] = i;
    if (auto id = IdentityOf(target)) byIdentity[*id] = i;
  }
  return waitsFor;
}

class BatchFiles : public OrderedFiles {
 public:
  // `budget`: the batch's, read once; each pool checks its files against it.
  BatchFiles(const std::vector<std::string>& sources, const BatchRequest& request, std::size_t budget, int jobs,
             BatchReporter& reporter)
      : sources_(sources),
        request_(request),
        reporter_(reporter),
        waitsFor_(OutputsReadLater(sources, request)),
        budget_(budget),
        sharePerThread_(budget / static_cast<std::size_t>(jobs)),
        helpers_(jobs),
        aloneFrames_(MemoryBudget(budget)) {
    alone_.SetFramePool(&aloneFrames_);
    alone_.SetCompressionQuality(request.run.quality);
  }

  std::size_t Count() const override { return sources_.size(); }
  std::optional<std::size_t> WaitsFor(std::size_t index) const override { return waitsFor_[index]; }
  std::size_t PeakBytes(std::size_t index) override {
    const std::size_t peak = PlannedPeakBytes(sources_[index], request_.operation, request_.run);
    if (peak > sharePerThread_) {
      tight_ = true;
      if (threadsMade_) ReturnHeapBlocksPromptly();
    }
    return peak;
  }
  std::unique_ptr<FileWorker> NewWorker() override {
    threadsMade_ = true;
    if (tight_) ReturnHeapBlocksPromptly();
    return std::make_unique<BatchWorker>(sources_, request_, budget_, helpers_);
  }
  FileReport Commit(std::size_t, std::unique_ptr<FileOutcome> outcome) override {
    auto& produced = static_cast<ProducedOutcome&>(*outcome);
    return CommitFile(produced.plan, produced.file, request_.sweeps);
  }
  // A failure here ends the batch; the reporter tells which file and why.
  FileReport RunAlone(std::size_t index) override {
    // The image threads have ended and their tools are gone; what their
    // files left free in the heap goes back before this file is done. With
    // no image thread yet the heap is as one file after the other leaves it.
    if (threadsMade_) ReturnFreeHeapMemory();
    return ProcessFileTold(sources_[index], request_, {alone_, aloneFrames_, false}, reporter_);
  }
  void Report(const FileReport& report) override { reporter_.Report(report); }

 private:
  // Memory is tight for files like one planned: from now on no thread's heap
  // keeps its largest buffer (that costs page faults, so only then). Not
  // before an image thread exists: files done on this thread alone meanwhile
  // keep the heap's ways of the run one after the other.
  void ReturnHeapBlocksPromptly() {
    if (heapReturnsPromptly_) return;
    ReturnLargeHeapBlocksPromptly();
    heapReturnsPromptly_ = true;
  }

  const std::vector<std::string>& sources_;
  const BatchRequest& request_;
  BatchReporter& reporter_;  // used on the calling thread only
  const std::vector<std::optional<std::size_t>> waitsFor_;
  const std::size_t budget_;
  const std::size_t sharePerThread_;
  // Processors not busy with a file. A file done alone runs with no image
  // thread busy, as one file after the other would, and with no helper: its
  // conditions are those of the sequential run.
  HelperThreads helpers_;
  FramePool aloneFrames_;  // the calling thread's pool and JPEG object, for files done alone
  TJPEGImage alone_;
  bool heapReturnsPromptly_ = false;
  bool tight_ = false;        // a file was planned above a thread's share
  bool threadsMade_ = false;  // an image thread's tools were made
};

}  // namespace

void RunFilesInParallel(const std::vector<std::string>& sources, const BatchRequest& request, int jobs,
                        BatchReporter& reporter) {
  // The budget the files in flight plan within: what the machine offers now,
  // read once for the batch.
  const std::size_t budget = MemoryBudget::Read().Bytes();
  BatchFiles files(sources, request, budget, jobs, reporter);
  RunOrdered(files, {jobs, budget, kThreadCostBytes, kThreadCostBytes});
}

}  // namespace plorix
