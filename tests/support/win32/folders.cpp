// Temporary folders, folder listings, the environment and the shell on
// Windows. The executable itself is run from the Linux side
// (tests/windows/compare_builds.sh), so Program and RunChild have no Windows
// form.
#include "support/test_support.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "os/win32/wide_text.h"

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
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(path_, ec);
}

// Names in UTF-8, as the program holds them, whatever the ANSI code page spells.
bool Exists(const std::string& path) {
  return ::GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data{};
  const HANDLE h = ::FindFirstFileW(Utf8ToWide(path + "\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string n = WideToUtf8(data.cFileName);
      if (n != "." && n != "..") names.push_back(n);
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Wide, so that a value in any script (UTF-8 here, as the program holds
// text) reaches the program as it is; _wputenv_s keeps the C run-time's
// copies and the system's block alike.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
  const std::wstring wideName = Utf8ToWide(name_);
  const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size > 0) {
    std::wstring old(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), old.data(), size);
    if (n < size) {
      had_ = true;
      old_ = WideToUtf8(std::wstring_view(old.data(), n));
    }
  }
  ::_wputenv_s(wideName.c_str(), Utf8ToWide(value).c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  ::_wputenv_s(Utf8ToWide(name_).c_str(), had_ ? Utf8ToWide(old_).c_str() : L"");
}

int RunShell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace plorix::test
