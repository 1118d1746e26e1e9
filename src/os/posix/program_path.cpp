/*
 * Asks the kernel for the executable's path and falls back to argv0 joined to the current folder.
 */
#include "os/program_path.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace plorix {

std::string ProgramFile(const char* argv0) {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink writes no terminating zero, so the length has to come from n.
  if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));

  std::string name = argv0 != nullptr ? argv0 : "";
  if (!name.empty() && name.front() == '/') return name;
  if (::getcwd(buf.data(), buf.size()) == nullptr) return name;
  std::string cwd = buf.data();
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + name;
}

}  // namespace plorix
