/*
 * Cuts the file name off the path that ProgramFile finds.
 */
#include "os/program_path.h"

#include "os/path.h"

namespace plorix {

std::string ProgramDirectory(const char* argv0) { return ExtractFilePath(ProgramFile(argv0)); }

}  // namespace plorix
