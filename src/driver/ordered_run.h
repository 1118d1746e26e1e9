// Runs the files of a batch on several image threads while everything anyone
// can observe (console lines, names given to outputs, the first failure)
// happens in list order on the calling thread, exactly as one file after the
// other would give it.
//
// Each file goes through three steps:
//   produce  (an image thread): read, transform and write into an output
//            that has no name yet; may fail;
//   commit   (the calling thread, in list order): give the output its name
//            and form the console line and the file's lines for standard
//            error;
//   report   (the calling thread, in list order): print them.
// A file whose produce or commit failed is done again alone, the one-after-
// the-other way, once every earlier file is reported: no other image thread
// runs then and no later output exists, so it meets the very conditions of a
// sequential run (memory, disk space, names) and fails, or succeeds, as that
// run would. A failure there ends the run; later outputs never get a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plorix {

// What one file shows: its console line, then its lines for standard error
// (the warnings its decode met, the reason of a refusal), printed together.
struct FileReport {
  std::string line;
  std::vector<std::string> notes;
  bool converted = false;  // "-> Ok"; false for a file refused ("-> Error")
  // "-> Error" for a file that could not be read, decoded or converted, and
  // that the batch went on past (YesGoOnAfterError).
  bool failed = false;
  bool skipped = false;  // "-> Skipped": its output is up to date (--skip-done)
  // For the run's report (--report): the output's name where one was
  // committed, the cause of a refusal or failure in words, the source's and
  // the output's sizes, and the file's time from its plan to its report.
  std::string output{};
  std::string cause{};
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t milliseconds = 0;
};

// What a produce step leaves for its commit: an output without a name, or a
// refusal. Destroying it discards the output unnamed.
class FileOutcome {
 public:
  virtual ~FileOutcome() = default;
};

// The per-thread tools of one image thread (its own codec objects).
class FileWorker {
 public:
  virtual ~FileWorker() = default;
  // Runs on the image thread; may raise anything.
  virtual std::unique_ptr<FileOutcome> Produce(std::size_t index) = 0;
  // Runs on the image thread after a file too large to keep its memory for
  // the next one: with every thread keeping as much, the files in flight
  // would no longer fit. Must not raise.
  virtual void ReleaseHeldMemory() noexcept {}
};

// The files of one run, as the scheduler sees them. Every member but
// FileWorker::Produce is called on the thread that called RunOrdered.
class OrderedFiles {
 public:
  virtual ~OrderedFiles() = default;
  virtual std::size_t Count() const = 0;
  // The earlier file whose commit must come before this file is looked at at
  // all (its source is that file's output target), if any.
  virtual std::optional<std::size_t> WaitsFor(std::size_t index) const = 0;
  // The planned peak memory of the file in bytes (reads its header). Must
  // not raise: a header that cannot be read gives a plain estimate.
  virtual std::size_t PeakBytes(std::size_t index) = 0;
  virtual std::unique_ptr<FileWorker> NewWorker() = 0;
  // Names the output and gives the file's report; may raise, which sends
  // the file to be done again alone.
  virtual FileReport Commit(std::size_t index, std::unique_ptr<FileOutcome> outcome) = 0;
  // The file done the one-after-the-other way; gives its report. Raises as
  // that way raises.
  virtual FileReport RunAlone(std::size_t index) = 0;
  // Prints the report. Raises as the console raises; that ends the run.
  virtual void Report(const FileReport& report) = 0;
};

struct OrderedRunOptions {
  int jobs = 2;                  // image threads; at most this many files in flight
  std::size_t memoryBudget = 0;  // bytes the threads and the files in flight may plan for together
  std::size_t threadBytes = 0;   // what one image thread costs besides its files
  // What each of the jobs - 1 helper threads a file may start costs (the
  // processors left over by the image threads are lent to a file's work).
  std::size_t helperBytes = 0;
};

// Runs every file in list order as described above. A file is admitted only
// when the file it waits for is committed, fewer than `jobs` are in flight,
// fewer than 2 x jobs are admitted but not yet reported (so at most that many
// finished outputs wait for their commit), and its planned peak fits beside
// those in flight (a file with nothing else in flight always goes). Image
// threads are started only as far as the budget holds their cost, and that
// of the helpers, beside the largest planned peak of the files still to come
// (all read before the first thread starts, but for a file that waits for
// an earlier commit): a thread's stack outlives it (the C library keeps it
// for the next thread), so a file done alone after threads ran has less room
// than one after the other, and only a file planned to fit beside them is
// sure of that room. When not one image thread fits so, or none can be
// started, the files are done alone, on the calling thread, until one does.
void RunOrdered(OrderedFiles& files, const OrderedRunOptions& options);

}  // namespace plorix
