// The memory one file of a batch is planned to need at its peak, from the
// frame header of its JPEG source. A planning figure for admitting files
// side by side, not a limit: the codec checks its own allocations.
#pragma once

#include <cstddef>
#include <string>

#include "driver/operations.h"

namespace plorix {

// The planned peak of one file: its bytes held in memory, the encoded result,
// the decoded frame where the operation lays one out (streamed operations
// hold a few bands), and the coefficient buffer of a multi-scan source
// (about 3 bytes per pixel for 4:2:0 colour). A source whose header cannot
// be read is planned as twice its size. A picture turned `upright` first
// (YesAutoOrient) may need its frame whatever the operation.
std::size_t PlannedPeakBytes(const std::string& source, const OperationInfo& operation, bool upright = false);

}  // namespace plorix
