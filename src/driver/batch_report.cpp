#include "driver/batch_report.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "codec/jpeg_messages.h"
#include "metadata/notes.h"
#include "os/console.h"
#include "os/diagnostics.h"
#include "os/file_tests.h"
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

BatchReporter::BatchReporter() : start_(std::chrono::steady_clock::now()) {}

void BatchReporter::Report(const FileReport& report) {
  WriteConsoleLine(report.line);
  ++(report.converted ? converted_ : refused_);
  for (const std::string& note : report.notes) WriteDiagnosticLine(note);
}

void BatchReporter::Failed(const std::string& source, const std::string& output,
                           const std::exception_ptr& error) noexcept {
  ++failed_;
  try {
    WriteDiagnosticLine(FailureNote(source, output, error));
  } catch (...) {
    // No memory for the words: the error report on standard output still says it.
  }
}

void BatchReporter::Summary() noexcept {
  if (!DiagnosticsOnTerminal()) return;
  try {
    std::string line = "plorix: " + std::to_string(converted_) + " converted, " + std::to_string(refused_) +
                       " refused, " + std::to_string(failed_) + " failed";
    const std::size_t done = converted_ + refused_ + failed_;
    if (files_ > done) line += " (" + std::to_string(files_ - done) + " not reached)";
    line += " in " + Duration(std::chrono::steady_clock::now() - start_);
    WriteDiagnosticLine(line);
  } catch (...) {
  }
}

FileReport ProcessFileTold(const std::string& source, const BatchRequest& request, FileTools tools,
                           BatchReporter& reporter) {
  std::string output;  // the planned name, for the words of a failure
  try {
    const FilePlan plan = PlanFile(source, request);
    output = plan.guess;
    return ProcessFile(plan, tools, request.sweeps);
  } catch (...) {
    reporter.Failed(source, output, std::current_exception());
    throw;
  }
}

}  // namespace plorix
