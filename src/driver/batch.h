// The batch run: list the files a mask names, transform each, report a line per file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/operations.h"
#include "driver/options.h"
#include "driver/run_report.h"
#include "driver/shard.h"
#include "settings/settings_file.h"

namespace plorix {

// Runs `operation` on every file `mask` names, with the run's settings and
// options. When a failure ends the batch, its closing lines for
// standard error are left in `afterReport`, for the entry to print after
// the error report, and the failure goes on. A file that failed and that
// the batch went on past (YesGoOnAfterError) is said in the outcome: the
// run's exit status is then 1 (2 with --go-on).
//
// For a run among many: the files of a list instead of the mask's (`mask`
// then names the list, for the console), only those of the share
// options.shard, and a line for each in the run's report.
struct WorkerRequest {
  std::optional<std::vector<std::string>> files;  // --files-from
  RunReport* report = nullptr;                    // --report
};
struct BatchOutcome {
  bool wentOnAfterFailure = false;  // a file failed and the batch went on past it
  bool reportFailed = false;        // a line of the run's report could not be written
};
BatchOutcome RunBatch(const OperationInfo& operation, const std::string& mask, const RunSettings& run,
                      const RunOptions& options, const std::string& settingsPath, std::vector<std::string>& afterReport,
                      const WorkerRequest& worker = {});

// The files of `sources` in `shard`, each by its path relative to `base`
// (the mask's folder; empty for a list's paths, taken as they stand).
std::vector<std::string> InShardOnly(std::vector<std::string> sources, const std::string& base, const Shard& shard);

// Full paths of the non-empty regular files the mask names, in search order.
std::vector<std::string> ListSourceFiles(const std::string& mask);

}  // namespace plorix
