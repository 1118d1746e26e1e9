// What a batch tells the person at the console on standard error: which file
// ended it and why, the warnings and refusals of the files it converted, in
// the order of the console lines, and on a terminal a closing summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "driver/batch_steps.h"
#include "driver/ordered_run.h"
#include "driver/run_report.h"

namespace plorix {

// Why the file that ended the batch failed: the step (reading, decoding,
// turning, writing `output`) and the cause, from the error it raised.
std::string FailureNote(const std::string& source, const std::string& output, const std::exception_ptr& error);

// Whether the failure is the source file's own (it cannot be read, decoded or
// converted, or needs more memory than the run has for it), as opposed to
// the destination's (an output that cannot be created, a full disk) or
// anything else, which every later file would meet as well.
bool SourceAtFault(const std::exception_ptr& error) noexcept;

// How the batch that left files unreached came to its end.
struct BatchEnding {
  bool filesConverted = false;  // a file was converted before the failure
  bool sourceAtFault = false;   // the failure was the file's own (SourceAtFault)
};

// The closing lines about the files a failure left unreached, in list
// order: up to three names, then "and N more"; YesGoOnAfterError when the
// failure was the file's own and the key was off; a command that takes them
// alone; and, when files were converted, that the same mask again would
// convert those once more. Empty when there are none.
std::vector<std::string> NotReachedLines(std::span<const std::string> notReached, const BatchRequest& request,
                                         BatchEnding ending);

// Prints the reports of one batch, on the thread that runs the batch.
class BatchReporter {
 public:
  BatchReporter();

  // Each file reported from now on gets its line in `report` too (--report).
  void SetRunReport(RunReport* report) noexcept { runReport_ = report; }
  // The batch's list, kept for the closing lines (which name the files not
  // reached); what it gives back lives as long as the reporter.
  const std::vector<std::string>& SetSources(std::vector<std::string> sources);
  // The console line, then the file's notes on standard error.
  void Report(const FileReport& report);
  // The file that ended the batch, with its cause; `output` is the name it
  // was planned to be written under (empty when it got no plan). Never raises.
  void Failed(const std::string& source, const std::string& output, const std::exception_ptr& error) noexcept;
  // The closing lines, only when standard error is a terminal (none
  // otherwise): files converted, refused and failed and the time taken, the
  // files the batch went on past (up to three names), then NotReachedLines.
  // Never raises.
  std::vector<std::string> Summary(const BatchRequest& request) const noexcept;
  // Whether a file failed and the batch went on past it.
  bool WentOnAfterFailure() const noexcept { return !wentOnPast_.empty(); }
  // Whether a line of the run's report could not be written (said then on
  // standard error, once; the report then stops).
  bool RunReportFailed() const noexcept { return runReportFailed_; }

 private:
  std::chrono::steady_clock::time_point start_;
  std::vector<std::string> sources_;
  std::size_t converted_ = 0;
  std::size_t refused_ = 0;
  std::size_t failed_ = 0;
  std::size_t skipped_ = 0;
  std::vector<std::size_t> wentOnPast_;  // the failed files the batch went on past, as places in sources_
  bool endedBySource_ = false;           // the failure that ended the batch was the file's own
  RunReport* runReport_ = nullptr;
  bool runReportFailed_ = false;

  void AddToRunReport(ReportEntry entry) noexcept;
};

// ProcessFile for a file whose failure ends the batch (one file after the
// other, or a file done again alone): a failure is told to `reporter`, then
// raised on as it was. With YesGoOnAfterError a failure that is the source's
// own (SourceAtFault) gives instead the file's "-> Error" report, its cause
// among the notes, and the batch goes on.
FileReport ProcessFileTold(const std::string& source, const BatchRequest& request, FileTools tools,
                           BatchReporter& reporter);

}  // namespace plorix
