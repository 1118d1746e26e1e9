// The batch run: list the files a mask names, transform each, report a line per file.
#pragma once

#include <string>
#include <vector>

#include "driver/operations.h"
#include "driver/options.h"
#include "settings/settings_file.h"

namespace plorix {

// Runs `operation` on every file `mask` names, with the run's settings and
// options. When a failure ends the batch, its closing lines for
// standard error are left in `afterReport`, for the entry to print after
// the error report, and the failure goes on. True when a file failed and the
// batch went on past it (YesGoOnAfterError): the run's exit status is then 1.
bool RunBatch(const OperationInfo& operation, const std::string& mask, const RunSettings& run,
              const RunOptions& options, const std::string& settingsPath, std::vector<std::string>& afterReport);

// Full paths of the non-empty regular files the mask names, in search order.
std::vector<std::string> ListSourceFiles(const std::string& mask);

}  // namespace plorix
