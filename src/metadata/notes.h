// Lines for people about a file's metadata, on standard error: never part of
// the console output, which stays as it is.
#pragma once

#include <string>

namespace plorix {

// "plorix: <file>: <text>" and a line feed, written in one piece so that
// image threads never interleave within a line.
void MetadataNote(const std::string& file, const std::string& text) noexcept;

}  // namespace plorix
