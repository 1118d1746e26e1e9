// Lines for people about a file's metadata, on standard error: never part of
// the console output, which stays as it is.
#pragma once

#include <string>
#include <vector>

namespace plorix {

// "plorix: <file>: <text>", kept in `notes` for the batch to print in the
// order of the console lines; without `notes` (callers outside a batch),
// written at once with a line feed, in one piece so that threads never
// interleave within a line.
void MetadataNote(std::vector<std::string>* notes, const std::string& file, const std::string& text) noexcept;

}  // namespace plorix
