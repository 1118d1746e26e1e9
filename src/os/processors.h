// How many processors this process may keep busy at once.
#pragma once

namespace plorix {

// The processors of the affinity mask, lowered to the CPU quota of the
// process's control group where one is set (a quota of 1.5 processors counts
// as 2: a part of a processor is still worth a thread). Never below 1.
int UsableProcessorCount();

}  // namespace plorix
