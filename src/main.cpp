#include "driver/entry.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  plorix::ProgramArguments arguments(argc, argv);
  return plorix::RunProgram(arguments.Count(), arguments.Values());
}
