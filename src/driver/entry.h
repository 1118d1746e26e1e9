// The program's entry: settings, command line, batch or help screen, exit status.
#pragma once

namespace plorix {

// Runs the whole program and gives the exit status (0, or 1 after an error
// that nothing handled, with the error report printed).
int RunProgram(int argc, char** argv);

}  // namespace plorix
