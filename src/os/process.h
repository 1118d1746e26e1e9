// The process as a whole: what is set up before anything else runs.
#pragma once

namespace plorix {

// Settles how the process meets its surroundings, first thing in the entry:
// on POSIX a closed pipe or a file size limit comes back as a failed write
// (which is reported) instead of killing the process silently, and the
// user's locale applies; on Windows no error boxes appear.
void PrepareProcess();

}  // namespace plorix
