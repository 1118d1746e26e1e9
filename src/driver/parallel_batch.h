// The files of a batch on several image threads, through RunOrdered: what
// each step of a file means for the batch run.
#pragma once

#include <string>
#include <vector>

#include "driver/batch_report.h"
#include "driver/batch_steps.h"

namespace plorix {

// Runs every source with `jobs` image threads (at least 2); observably the
// same as calling ProcessFileTold and reporting it for each source in turn.
void RunFilesInParallel(const std::vector<std::string>& sources, const BatchRequest& request, int jobs,
                        BatchReporter& reporter);

}  // namespace plorix
