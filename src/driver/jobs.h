// How many image threads a batch runs with.
#pragma once

#include <string>

namespace plorix {

// The number of image threads: `processors` (the processors the process may
// use), or the value of PLORIX_JOBS when that is a positive decimal integer,
// capped at twice `processors`. Anything else (unset, empty, 0, a sign, a
// blank, any other character) leaves the default. `value` is the variable's
// text, null when it is unset.
int JobCount(const char* value, int processors);

// JobCount for this process: the --jobs option's value when one was given
// (`option` not empty), else PLORIX_JOBS, and UsableProcessorCount.
int BatchJobCount(const std::string& option);

}  // namespace plorix
