/*
 * Passes the command line to RunProgram and returns its result.
 */
#include "driver/entry.h"
#include "os/arguments.h"

int main(int argc, char** argv) {
  plorix::ProgramArguments arguments(argc, argv);
  return plorix::RunProgram(arguments.Count(), arguments.Values());
}
