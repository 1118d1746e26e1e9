#include "driver/entry.h"

#include <exception>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "driver/command_line_notes.h"
#include "driver/help.h"
#include "driver/operations.h"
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

namespace plorix {
namespace {

void Tell(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) WriteDiagnosticLine(line);
}

// Standard output and the exit status are the program's contract; what a
// person needs besides (a request that made no batch and why, values that
// could not be read) goes to standard error. Gives the exit status of a run
// that raised nothing: 1 when the batch went on past a file that failed (its
// cause is on standard error, and no error report follows), 0 otherwise.
int Run(int argc, char** argv, std::vector<std::string>& afterReport) {
  const std::string programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);
  const std::string settingsPath = ChooseSettingsPath(programDirectory);
  // What killed runs left beside the settings file goes before it is written.
  RemoveStaleTemporaries(ExtractFilePath(WriteTargetOf(settingsPath)));

  std::vector<UnreadValue> unread;
  std::vector<StrayKey> stray;
  RunSettings run = PrepareSettings(settingsPath, OperationHelpTexts(), &unread, &stray);
  const std::vector<std::string> args(argv, argv + argc);
  Tell(UnreadValueNotes(unread));
  Tell(StrayKeyNotes(stray));

  const OperationInfo* operation = nullptr;
  std::string mask;
  if (argc >= 3) {
    const std::string code = UpperCaseAscii(Trim(argv[1]));
    mask = StripCharsCopy(MaskQuoteChars(), argv[2]);
    RecordRequest(settingsPath, code, mask);
    if (!mask.empty()) operation = FindOperation(code);
  }

  if (!operation) {
    PrintHelp();
    if (AsksForVersion(args)) {
      Tell({VersionNote()});
    } else {
      Tell(HelpScreenNotes(args, settingsPath));
    }
    return 0;
  }
  const int settingsQuality = run.quality;
  if (argc >= 4) run.quality = QualityArgument(argv[3]);
  Tell(QualityNotes(args, *operation, settingsQuality));
  const BatchOutcome outcome = RunBatch(*operation, mask, run, settingsPath, afterReport);
  Tell(FolderMaskNotes(mask, *operation));
  return outcome.wentOnAfterFailure ? 1 : 0;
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
