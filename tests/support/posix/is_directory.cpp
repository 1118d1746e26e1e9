// A reference kept for the tests (see support/is_directory.h).
#include "support/is_directory.h"

#include <sys/stat.h>

namespace plorix {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace plorix
