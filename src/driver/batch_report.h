// What a batch tells the person at the console on standard error: which file
// ended it and why, the warnings and refusals of the files it converted, in
// the order of the console lines, and on a terminal a closing summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "driver/batch_steps.h"
#include "driver/ordered_run.h"

namespace plorix {

// Why the file that ended the batch failed: the step (reading, decoding,
// turning, writing `output`) and the cause, from the error it raised.
std::string FailureNote(const std::string& source, const std::string& output, const std::exception_ptr& error);

// Prints the reports of one batch, on the thread that runs the batch.
class BatchReporter {
 public:
  BatchReporter();

  void SetFileCount(std::size_t files) noexcept { files_ = files; }
  // The console line, then the file's notes on standard error.
  void Report(const FileReport& report);
  // The file that ended the batch, with its cause; `output` is the name it
  // was planned to be written under (empty when it got no plan). Never raises.
  void Failed(const std::string& source, const std::string& output, const std::exception_ptr& error) noexcept;
  // The closing line, only when standard error is a terminal: files
  // converted, refused and failed, and the time taken. Never raises.
  void Summary() noexcept;

 private:
  std::chrono::steady_clock::time_point start_;
  std::size_t files_ = 0;
  std::size_t converted_ = 0;
  std::size_t refused_ = 0;
  std::size_t failed_ = 0;
};

// ProcessFile for a file whose failure ends the batch (one file after the
// other, or a file done again alone): a failure is told to `reporter`, then
// raised on as it was.
FileReport ProcessFileTold(const std::string& source, const BatchRequest& request, FileTools tools,
                           BatchReporter& reporter);

}  // namespace plorix
