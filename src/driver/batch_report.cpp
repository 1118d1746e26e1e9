#include "driver/batch_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "codec/jpeg_messages.h"
#include "metadata/notes.h"
#include "os/arguments.h"
#include "os/console.h"
#include "os/diagnostics.h"
#include "os/file_tests.h"
#include "os/path.h"
#include "runtime/exceptions.h"
#include "text/utf8.h"

namespace plorix {
namespace {

std::string FailureText(const std::string& source, const std::string& output, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EJPEG& e) {
    return JpegErrorInWords(e.Number());
  } catch (const EBitmapError& e) {
    // The rotations take colour pictures only; the other operations take
    // grayscale ones as they are.
    if (e.Fault() == BitmapFault::NotTwentyFourBit) return "a grayscale photo cannot be turned; use to_BMP or a flip";
    return "cannot be transformed: " + e.Message();
  } catch (const EFOpenError&) {
    if (!NameTaken(source)) return "cannot be read: it was removed or renamed after the listing";
    return "cannot be read: it cannot be opened (no permission, or not a file)";
  } catch (const EInOutError&) {
    return "cannot be read: reading failed midway (an input/output error)";
  } catch (const EFCreateError& e) {
    return "cannot write the output " + EscapeControls(e.Target()) +
           ": its folder takes no new file, or that name is a read-only file or a folder";
  } catch (const EWriteError&) {
    return "writing the output " + EscapeControls(output) +
           " failed: the disk is full or a file size limit was reached; nothing was left under that name";
  } catch (const EOutOfMemory&) {
    return "not enough memory to convert it";
  } catch (const Exception& e) {
    return "failed: " + EscapeControls(e.Message());
  } catch (const std::bad_alloc&) {
    return "not enough memory to convert it";
  } catch (const std::exception& e) {
    return "failed: " + EscapeControls(e.what());
  } catch (...) {
    return "failed";
  }
}

// "0.42 s", "12.3 s", "2 min 05 s".
std::string Duration(std::chrono::steady_clock::duration taken) {
  const double seconds = std::chrono::duration<double>(taken).count();
  char text[48];
  if (seconds < 10)
    std::snprintf(text, sizeof text, "%.2f s", seconds);
  else if (seconds < 60)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else {
    const long whole = static_cast<long>(seconds);
    std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string FailureNote(const std::string& source, const std::string& output, const std::exception_ptr& error) {
  return FileNote(source, FailureText(source, output, error));
}

bool SourceAtFault(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const EInvalidGraphic&) {  // EJPEG too: what the library found in the data
    return true;
  } catch (const EBitmapError&) {
    return true;
  } catch (const EFOpenError&) {
    return true;
  } catch (const EInOutError&) {
    return true;
  } catch (const EOutOfMemory&) {
    return true;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    // EFCreateError, EWriteError and anything unforeseen: the next file
    // would most likely meet it too.
    return false;
  }
}

std::vector<std::string> NotReachedLines(std::span<const std::string> notReached, const BatchRequest& request,
                                         BatchEnding ending) {
  constexpr std::size_t kNamed = 3;
  if (notReached.empty()) return {};
  std::string names = DiagnosticLine("not reached: ");
  for (std::size_t i = 0; i < notReached.size() && i < kNamed; ++i) {
    if (i > 0) names += ", ";
    names += EscapeControls(ExtractFileName(notReached[i]));
  }
  if (notReached.size() > kNamed) names += " and " + std::to_string(notReached.size() - kNamed) + " more";
  std::vector<std::string> lines{names};
  // One line that spares the commands below for every later run; a failure
  // of the destination would meet every file the same way.
  if (ending.sourceAtFault && !request.run.goOnAfterError)
    lines.push_back(
        DiagnosticLine("to go on past a file that cannot be converted, write YesGoOnAfterError=1 into the [SAVE] "
                       "section of plorix.ini"));
  // A mask without * or ? takes the one file it names; no single mask takes
  // just the files not reached, since the listing follows the folder's order.
  // Nor is a command offered for a name that cannot be shown as it is.
  const std::string& first = notReached.front();
  if (first.find_first_of("*?") != std::string::npos || EscapeControls(first) != first) return lines;
  std::string command = "plorix ";
  // The run's options too, so that the files go where this run's went.
  for (const std::string& option : request.options.given) {
    const bool plain = std::all_of(option.begin(), option.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
             c == '=' || c == '.' || c == '/';
    });
    command += plain ? option : QuotedArgument(option);
    command += ' ';
  }
  command += request.operation.code;
  command += ' ';
  command += QuotedArgument(first);
  command += ' ';
  command += std::to_string(request.run.quality);
  lines.push_back(DiagnosticLine(notReached.size() == 1 ? "to go on with it: "
                                                        : "to go on with them alone, give each name as the mask: ") +
                  command);
  if (ending.filesConverted)
    lines.push_back(DiagnosticLine("the same mask again would convert the files done so far a second time"));
  return lines;
}

BatchReporter::BatchReporter() : start_(std::chrono::steady_clock::now()) {}

void BatchReporter::AddToRunReport(ReportEntry entry) noexcept {
  if (!runReport_ || runReportFailed_) return;
  try {
    std::string why;
    if (runReport_->Add(entry, why)) return;
    runReportFailed_ = true;
    WriteDiagnosticLine(DiagnosticLine("the report cannot be written (" + why + "); it ends here, the run goes on"));
  } catch (...) {
    runReportFailed_ = true;  // no memory for the line: the exit status still says it
  }
}

void BatchReporter::Report(const FileReport& report) {
  // Files are reported in list order: this one is the next of the list.
  const std::size_t at = converted_ + refused_ + failed_ + skipped_;
  if (runReport_ && at < sources_.size()) {
    const FileStatus status = report.converted ? FileStatus::Ok
                              : report.failed  ? FileStatus::Failed
                              : report.skipped ? FileStatus::Skipped
                                               : FileStatus::Refused;
    AddToRunReport(
        {sources_[at], report.output, status, report.cause, report.bytesIn, report.bytesOut, report.milliseconds});
  }
  WriteConsoleLine(report.line);
  if (report.failed) {
    wentOnPast_.push_back(converted_ + refused_ + failed_ + skipped_);
    ++failed_;
  } else if (report.skipped) {
    ++skipped_;
  } else {
    ++(report.converted ? converted_ : refused_);
  }
  for (const std::string& note : report.notes) WriteDiagnosticLine(note);
}

void BatchReporter::Failed(const std::string& source, const std::string& output,
                           const std::exception_ptr& error) noexcept {
  ++failed_;
  endedBySource_ = SourceAtFault(error);
  try {
    WriteDiagnosticLine(FailureNote(source, output, error));
    if (runReport_)
      AddToRunReport(
          {source, "", FileStatus::Failed, FailureText(source, output, error), FileSizeOf(source).value_or(0), 0, 0});
  } catch (...) {
    // No memory for the words: the error report on standard output still says it.
  }
}

const std::vector<std::string>& BatchReporter::SetSources(std::vector<std::string> sources) {
  sources_ = std::move(sources);
  return sources_;
}

std::vector<std::string> BatchReporter::Summary(const BatchRequest& request) const noexcept {
  if (!DiagnosticsOnTerminal()) return {};
  try {
    std::string line = DiagnosticLine(std::to_string(converted_) + " converted, ");
    if (request.options.skipDone) line += std::to_string(skipped_) + " skipped, ";
    line += std::to_string(refused_) + " refused, " + std::to_string(failed_) + " failed";
    // Files are reported in list order, so those after the last one
    // reported are the ones a failure kept the batch from.
    const std::size_t done = converted_ + refused_ + failed_ + skipped_;
    const std::span<const std::string> notReached =
        std::span<const std::string>(sources_).subspan(std::min(done, sources_.size()));
    if (!notReached.empty()) line += " (" + std::to_string(notReached.size()) + " not reached)";
    line += " in " + Duration(std::chrono::steady_clock::now() - start_);
    std::vector<std::string> lines{line};
    if (!wentOnPast_.empty()) {
      constexpr std::size_t kNamed = 3;
      std::string names = DiagnosticLine("failed: ");
      for (std::size_t i = 0; i < wentOnPast_.size() && i < kNamed; ++i) {
        if (i > 0) names += ", ";
        const std::size_t at = wentOnPast_[i];
        names += at < sources_.size() ? EscapeControls(ExtractFileName(sources_[at])) : "?";
      }
      if (wentOnPast_.size() > kNamed) names += " and " + std::to_string(wentOnPast_.size() - kNamed) + " more";
      lines.push_back(std::move(names));
    }
    for (std::string& more : NotReachedLines(notReached, request, {converted_ > 0, endedBySource_}))
      lines.push_back(std::move(more));
    return lines;
  } catch (...) {
    return {};
  }
}

FileReport ProcessFileTold(const std::string& source, const BatchRequest& request, FileTools tools,
                           BatchReporter& reporter) {
  std::string output;  // the planned name, for the words of a failure
  const auto started = std::chrono::steady_clock::now();
  try {
    const FilePlan plan = PlanFile(source, request);
    output = plan.guess;
    return ProcessFile(plan, request, tools);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (request.run.goOnAfterError && SourceAtFault(error)) {
      try {
        // The line a refusal gets, under the source's name.
        FileReport failed{.line = ExtractFileName(source) + "  -> Error",
                          .notes = {FailureNote(source, output, error)},
                          .failed = true};
        failed.cause = FailureText(source, output, error);
        failed.bytesIn = FileSizeOf(source).value_or(0);
        failed.milliseconds = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        return failed;
      } catch (...) {
        // No memory even for the words: the failure ends the batch after all.
      }
    }
    reporter.Failed(source, output, error);
    throw;
  }
}

}  // namespace plorix
