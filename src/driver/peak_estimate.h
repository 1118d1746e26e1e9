// The memory one file of a batch is planned to need at its peak, from the
// frame header of its JPEG source. A planning figure for admitting files
// side by side, not a limit: the codec checks its own allocations.
#pragma once

#include <cstddef>
#include <string>

#include "driver/operations.h"
#include "settings/settings_file.h"

namespace plorix {

// The planned peak of one file of a run of `operation`, following the
// route its head gives (driver/route.h): its bytes held in memory, the
// encoded result, the decoded frame where the route lays one out (streamed
// operations hold a few bands), and for a multi-scan source the
// whole-picture coefficient buffers of its decoder and of the encoder that
// writes it progressive again (each about 3 bytes per pixel for 4:2:0
// colour). A source whose header cannot be read is planned as twice its
// size. A picture turned upright first may need its frame whatever the
// operation. Where the route reads the header's segments, their bookkeeping
// is counted too: exactly for a header within the bytes looked at, by a
// bound on its size otherwise. Only the stream up to its end marker counts
// as held when that end is within the bytes looked at. A reduction by
// scaled decoding lays out, or streams, the reduced picture only; the
// decoder's coefficients stay those of the whole. A move of the coded
// blocks counts what it holds, where that passes what re-encoding would
// hold (a move that is refused is re-encoded after it).
std::size_t PlannedPeakBytes(const std::string& source, const OperationInfo& operation, const RunSettings& run);

}  // namespace plorix
