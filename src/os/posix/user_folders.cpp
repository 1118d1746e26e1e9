#include "os/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace plorix {
namespace {

std::string WithDelimiter(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string WithoutDelimiter(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool Within(const std::string& path, const std::string& folder) {
  return path == folder || folder == "/" ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// The path with every link and "." or ".." resolved; empty when it cannot be.
std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : std::string();
}

// The home folder ($HOME) resolved; empty when unset, relative or missing.
std::string RealHome() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? RealPath(home) : std::string();
}

// Why `path` (resolved) may not keep or lead to this user's settings; empty
// when it may. `own`: the settings folder itself, which must be this user's;
// a folder above may be root's, and may be writable by all when sticky.
std::string Unsafe(const std::string& path, bool own) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path + ": not a folder";
  const uid_t user = ::geteuid();
  if (st.st_uid != user && (own || st.st_uid != 0)) return path + ": belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (own || (st.st_mode & S_ISVTX) == 0))
    return path + ": can be written by other users";
  return {};
}

// The first reason why the resolved folder `real` or one above it, up to
// the home folder `home` when it lies within it and up to the root
// otherwise, may not hold this user's settings; empty when none.
std::string UnsafeUpToHome(std::string real, const std::string& home, bool own) {
  const bool inHome = !home.empty() && Within(real, home);
  for (;;) {
    const std::string why = Unsafe(real, own);
    if (!why.empty()) return why;
    if (real == "/" || (inHome && real == home)) return {};
    real = Parent(real);
    own = false;
  }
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

bool MakeFolders(const std::string& folder, FolderAccess access) noexcept {
  const mode_t mode = access == FolderAccess::Private ? 0700 : 0777;
  try {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
      if (at != folder.size() && folder[at] != '/') continue;
      const std::string part = folder.substr(0, at);
      if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } catch (...) {
    return false;
  }
}

UserFolderCheck PrepareUserFolder(const std::string& folder, const std::string& fileName) noexcept {
  try {
    const std::string wanted = WithoutDelimiter(folder);
    const std::string home = RealHome();
    // The nearest folder that exists on the way to it.
    std::string existing = wanted;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0) {
      if (errno != ENOENT || existing == "/") return {UserFolderVerdict::CannotMake, {}};
      existing = Parent(existing);
    }
    if (!S_ISDIR(st.st_mode)) return {UserFolderVerdict::CannotMake, {}};
    if (existing != wanted) {
      const std::string real = RealPath(existing);
      if (real.empty()) return {UserFolderVerdict::CannotMake, {}};
      // Root with another user's $HOME makes nothing there: a folder of
      // root's in it would shut that user out of their own settings.
      if (!home.empty() && Within(real, home) && ::stat(home.c_str(), &st) == 0 && st.st_uid != ::geteuid())
        return {UserFolderVerdict::Unsafe, home + ": the home folder of another user"};
      const char* env = std::getenv("HOME");
      if (home.empty() && env != nullptr && env[0] == '/' && Within(wanted, WithoutDelimiter(env)))
        return {UserFolderVerdict::CannotMake, {}};  // no home folder to make it in
      const std::string why = UnsafeUpToHome(real, home, false);
      if (!why.empty()) return {UserFolderVerdict::Unsafe, why};
      if (!MakeFolders(folder)) return {UserFolderVerdict::CannotMake, {}};
    }
    // Judged again once it exists, as it is now, links resolved.
    const std::string real = RealPath(wanted);
    if (real.empty()) return {UserFolderVerdict::CannotMake, {}};
    const std::string why = UnsafeUpToHome(real, home, true);
    if (!why.empty()) return {UserFolderVerdict::Unsafe, why};
    const std::string file = WithDelimiter(wanted) + fileName;
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return {UserFolderVerdict::Unsafe, file + ": a symbolic link"};
    return {UserFolderVerdict::Usable, {}};
  } catch (...) {
    return {UserFolderVerdict::CannotMake, {}};
  }
}

}  // namespace plorix
