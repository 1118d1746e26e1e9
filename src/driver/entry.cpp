#include "driver/entry.h"

#include <exception>
#include <string>

#include "driver/batch.h"
#include "driver/help.h"
#include "driver/operations.h"
#include "os/atomic_file.h"
#include "os/console.h"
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

void Run(int argc, char** argv) {
  const std::string programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);
  const std::string settingsPath = ChooseSettingsPath(programDirectory);
  // What killed runs left beside the settings file goes before it is written.
  RemoveStaleTemporaries(ExtractFilePath(WriteTargetOf(settingsPath)));

  RunSettings run = PrepareSettings(settingsPath, OperationHelpTexts());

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
    return;
  }
  if (argc >= 4) run.quality = QualityArgument(argv[3]);
  RunBatch(*operation, mask, run, settingsPath);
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

  try {
    Run(argc, argv);
    return 0;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    const std::string module = ModuleName(argc > 0 ? argv[0] : nullptr);
    try {
      WriteConsoleRaw(ErrorReportFor(error, module));
    } catch (...) {
      WriteConsoleRaw("Exception EOutOfMemory in module plorix at 00000000.\nOut of memory.\r\n");
    }
    return 1;
  }
}

}  // namespace plorix
