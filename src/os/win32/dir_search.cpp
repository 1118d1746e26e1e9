#include "runtime/dir_search.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace plorix {
namespace {

struct FindCloser {
  HANDLE handle;
  ~FindCloser() { ::FindClose(handle); }
};

}  // namespace

// The search asks FindFirstFileW for every entry of the folder and matches
// the long names with the shared matcher: Windows's own matching would also
// test the 8.3 short names ("*.jpg" finding "x.jpg_original") and has its
// own rules for "*." and "?", and its order depends on the file system
// (NTFS sorts upper-cased, FAT and Wine not at all). So both builds list
// the same names in the same order.
std::vector<DirEntry> ReadFolder(const std::string& folder, const std::function<bool(std::string_view)>& wanted) {
  std::vector<DirEntry> entries;
  WIN32_FIND_DATAW data{};
  const HANDLE h = ::FindFirstFileW(Utf8ToWide(folder + "*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return entries;
  const FindCloser closer{h};
  do {
    std::string name = WideToUtf8(data.cFileName);
    if (name == "." || name == ".." || !wanted(name)) continue;
    DirEntry entry;
    entry.name = std::move(name);
    entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.isRegular = !entry.isDirectory && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(h, &data));
  return entries;
}

}  // namespace plorix
