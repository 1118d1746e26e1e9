// The help screen shown for every request that is not valid.
#pragma once

namespace plorix {

// Writes the 16 lines of the help screen as console lines.
void PrintHelp();

}  // namespace plorix
