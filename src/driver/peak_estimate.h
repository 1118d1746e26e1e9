// The memory one file of a batch is planned to need at its peak, from the
// frame header of its JPEG source. A planning figure for admitting files
// side by side, not a limit: the codec checks its own allocations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/operations.h"

namespace plorix {

struct JpegFrameInfo {
  int width = 0;
  int height = 0;
  int components = 0;
  bool multipleScans = false;  // progressive, or a first scan without every component
  // Blocks of 8x8 coefficients the decoder's whole-image buffer holds for a
  // multi-scan decode (every component, padded to whole MCUs).
  std::uint64_t coefficientBlocks = 0;
};

// Reads the markers up to the first start of scan. False when the bytes are
// no JPEG stream or end before that point.
bool ReadJpegFrameInfo(const std::vector<std::uint8_t>& head, JpegFrameInfo* info);

// The planned peak of one file: its bytes held in memory, the encoded result,
// the decoded frame where the operation lays one out (streamed operations
// hold a few bands), and the coefficient buffer of a multi-scan source
// (about 3 bytes per pixel for 4:2:0 colour). A source whose header cannot
// be read is planned as twice its size. A picture turned `upright` first
// (YesAutoOrient) may need its frame whatever the operation.
std::size_t PlannedPeakBytes(const std::string& source, const OperationInfo& operation, bool upright = false);

}  // namespace plorix
