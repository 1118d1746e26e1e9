/*
 * Lists a folder's entries whose names `wanted` accepts, unsorted, with type and size. A folder
 * that cannot be opened gives an empty list, the same as one without matches.
 */
#include "runtime/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace plorix {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

}  // namespace

std::vector<DirEntry> ReadFolder(const std::string& folder, const std::function<bool(std::string_view)>& wanted) {
  std::vector<DirEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return entries;
  const int dirFd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || !wanted(name)) continue;
    DirEntry entry;
    entry.name = name;
    struct stat st {};
    // Looked up relative to the open folder and through symbolic links, so a link reports its
    // target. When this fails, as for a dangling link, the entry is still listed with its default
    // fields.
    if (::fstatat(dirFd, e->d_name, &st, 0) == 0) {
      entry.isDirectory = S_ISDIR(st.st_mode);
      entry.isRegular = S_ISREG(st.st_mode);
      entry.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    entries.push_back(std::move(entry));
  }
  dir.reset();
  return entries;
}

}  // namespace plorix
