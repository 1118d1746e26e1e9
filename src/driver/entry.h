// The program's entry: settings, command line, batch or help screen, exit status.
#pragma once

#include <string>

namespace plorix {

// Runs the whole program and gives the exit status (0, or 1 after an error
// that nothing handled, with the error report printed).
int RunProgram(int argc, char** argv);

// The run quality a third command-line argument asks for: an integer 5..100
// after Trim, 70 for anything else.
int QualityArgument(const std::string& argument);

}  // namespace plorix
