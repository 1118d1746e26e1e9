#include "driver/entry.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/batch.h"
#include "driver/command_line_notes.h"
#include "driver/file_list.h"
#include "driver/help.h"
#include "driver/operations.h"
#include "driver/options.h"
#include "driver/run_report.h"
#include "os/atomic_file.h"
#include "os/console.h"
#include "os/diagnostics.h"
#include "os/file_tests.h"
#include "os/path.h"
#include "os/process.h"
#include "os/program_path.h"
#include "runtime/error_report.h"
#include "runtime/rtl_strings.h"
#include "settings/settings_file.h"
#include "settings/settings_place.h"
#include "text/text_helpers.h"
#include "text/utf8.h"

namespace plorix {
namespace {

void Tell(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteDiagnosticLine(line);
}

// Standard output and the exit status are the program's contract; what a
// person needs besides (a request that made no batch and why, values that
// could not be read) goes to standard error. Gives the exit status of a run
// that raised nothing: 1 when the batch went on past a file that failed (its
// cause is on standard error, and no error report follows; 2 with --go-on),
// when the list of files cannot be read or the report cannot be opened or
// written, 0 otherwise.
int Run(int argc, char** argv, std::vector<std::string>& afterReport) {
  const std::string programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);
  const std::string settingsPath = ChooseSettingsPath(programDirectory);
  // What killed runs left beside the settings file goes before it is written.
  RemoveStaleTemporaries(ExtractFilePath(WriteTargetOf(settingsPath)));

  std::vector<UnreadValue> unread;
  std::vector<StrayKey> stray;
  RunSettings run = PrepareSettings(settingsPath, OperationHelpTexts(), &unread, &stray);
  const std::vector<std::string> given(argv, argv + argc);
  Tell(UnreadValueNotes(unread));
  Tell(StrayKeyNotes(stray));

  // The options set this run's values over the file's, after the file is
  // written: they are never written into it. A command line whose options
  // are wrong is recorded and answered as it always was (the help screen).
  RunOptions options;
  const ParsedOptions parsed = ReadOptions(given, run, options);
  std::vector<std::string> args = given;
  if (!parsed.error && parsed.rest > 1) args.erase(args.begin() + 1, args.begin() + parsed.rest);
  // A list stands where the mask would: the operation and the quality keep
  // their places after it, and the list's name is the request's mask.
  if (!parsed.error && !options.filesFrom.empty() && args.size() >= 2) args.insert(args.begin() + 2, options.filesFrom);

  std::optional<Operation> operation;
  std::string mask;
  if (args.size() >= 3) {
    const std::string code = UpperCaseAscii(Trim(args[1]));
    mask = StripCharsCopy(MaskQuoteChars(), args[2]);
    RecordRequest(settingsPath, code, mask);
    if (!mask.empty() && !parsed.error) operation = ParseOperation(code);
  }

  if (!operation) {
    PrintHelp();
    if (AsksForVersion(args)) {
      Tell({VersionNote()});
    } else {
      Tell(HelpScreenNotes(args, settingsPath, parsed.error ? &*parsed.error : nullptr));
    }
    return 0;
  }
  const int settingsQuality = run.quality;
  if (args.size() >= 4) run.quality = QualityArgument(args[3]);
  Tell(QualityNotes(args, *operation, settingsQuality));
  // What a run among many takes is read and opened before any file: a list
  // that cannot be read or a report that cannot be opened ends the run here.
  WorkerRequest worker;
  if (!options.filesFrom.empty()) {
    mask = options.filesFrom;
    std::vector<std::string> files;
    std::string why;
    const ListSeparator separator = options.nulSeparated ? ListSeparator::Nul : ListSeparator::Line;
    if (!ReadFileList(options.filesFrom, separator, files, why)) {
      const std::string list = options.filesFrom == "-" ? "standard input" : EscapeControls(options.filesFrom);
      Tell({DiagnosticLine("the list of files " + list + " cannot be read: " + why)});
      return 1;
    }
    worker.files = std::move(files);
  }
  RunReport report;
  if (!options.report.empty()) {
    std::string why;
    if (!report.Open(options.report, why)) {
      Tell({DiagnosticLine("the report " + EscapeControls(options.report) + " cannot be opened: " + why)});
      return 1;
    }
    worker.report = &report;
  }
  const BatchOutcome outcome = RunBatch(*operation, mask, run, options, settingsPath, afterReport, worker);
  if (!worker.files) Tell(FolderMaskNotes(mask, *operation));
  // A report cut short is a run that failed; files that failed while the
  // run went on are told apart from it where asked (--go-on).
  if (outcome.reportFailed) return 1;
  if (outcome.wentOnAfterFailure) return options.partialStatus ? 2 : 1;
  return 0;
}

std::string ModuleName(const char* argv0) noexcept {
  try {
    return ExtractFileName(ProgramFile(argv0));
  } catch (...) {
    return "plorix";
  }
}

}  // namespace

int QualityArgument(const std::string& argument) { return QualityOrDefault(ParseIntDef(Trim(argument), 0)); }

int RunProgram(int argc, char** argv) {
  PrepareProcess();

  std::vector<std::string> afterReport;
  try {
    return Run(argc, argv, afterReport);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const std::string module = ModuleName(argc > 0 ? argv[0] : nullptr);
    try {
      WriteConsoleRaw(ErrorReportFor(error, module));
    } catch (...) {
      WriteConsoleRaw("Exception EOutOfMemory in module plorix at 00000000.\nOut of memory.\r\n");
    }
    // Standard output is written unbuffered, so the report is out before
    // the batch's closing lines, which explain it, follow on standard error.
    Tell(afterReport);
    return 1;
  }
}

}  // namespace plorix
