#include "platform/file_tests.h"

#include <sys/stat.h>

namespace plorix {

bool NameTaken(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    // A link to a folder is a folder; a dangling link still holds the name.
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return false;
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace plorix
