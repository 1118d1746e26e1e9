// Temporary folders, folder listings and the shell on Windows. The executable itself is
// run from the Linux side (tests/windows/compare_builds.sh), so Program and
// RunChild have no Windows form.
#include "support/test_support.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace plorix::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  char base[MAX_PATH + 1];
  const DWORD n = ::GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "plorix-test-%lu-%u-%llx", static_cast<unsigned long>(::GetCurrentProcessId()),
                  ++counter, static_cast<unsigned long long>(::GetTickCount64()));
    std::string candidate = std::string(base) + name;
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = std::move(candidate);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only attributes would stop the removal: clear them first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    ::SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(path_, ec);
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data{};
  const HANDLE h = ::FindFirstFileA((path + "\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string n = data.cFileName;
      if (n != "." && n != "..") names.push_back(n);
    } while (::FindNextFileA(h, &data));
    ::FindClose(h);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int RunShell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace plorix::test
