#include "os/user_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace plorix {
namespace {

std::string WithDelimiter(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string UserConfigFolder() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base
  // directory rules ask.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return WithDelimiter(config);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  return WithDelimiter(home) + ".config/";
}

bool MakeFolders(const std::string& folder) noexcept {
  try {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
      if (at != folder.size() && folder[at] != '/') continue;
      const std::string part = folder.substr(0, at);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } catch (...) {
    return false;
  }
}

}  // namespace plorix
