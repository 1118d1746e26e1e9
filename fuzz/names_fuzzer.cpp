// Mask matching and output naming on arbitrary names. Input: a flag byte
// (from the end), the pattern (a FuzzedDataProvider string), then the name.
//
// MatchesMask is held against a plain dynamic-programming matcher wherever
// "one character" is unambiguous: names that are not UTF-8 (one byte each)
// and UTF-8 names with UTF-8 patterns. Elsewhere (a UTF-8 name, a pattern
// holding part of a character) only the general properties are checked, and
// that the match ends at all.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include "property_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "driver/batch.h"
#include "driver/output_names.h"
#include "os/path.h"
#include "runtime/dir_search.h"
#include "settings/file_services.h"

namespace {

// Length of the UTF-8 character at `pos` (decoded, checked for overlong
// forms, surrogates and the upper bound), or 0.
std::size_t CharLength(std::string_view s, std::size_t pos) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])); };
  const std::uint32_t c = b(pos);
  std::size_t n;
  std::uint32_t v, min;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0)
    n = 2, v = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0)
    n = 3, v = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0)
    n = 4, v = c & 0x07, min = 0x10000;
  else
    return 0;
  if (pos + n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(pos + i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(pos + i) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return n;
}

bool IsUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = CharLength(s, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Characters of the name as the matcher sees them: UTF-8 characters when the
// name is UTF-8, else bytes. The pattern is taken in the same units.
std::vector<std::string> Units(std::string_view s, bool utf8) {
  std::vector<std::string> units;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = utf8 ? CharLength(s, pos) : 1;
    units.emplace_back(s.substr(pos, n));
    pos += n;
  }
  return units;
}

bool UnitEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool ReferenceMatch(std::string_view name, std::string_view pattern, bool utf8) {
  if (pattern == "*.*") return true;
  const auto n = Units(name, utf8);
  const auto p = Units(pattern, utf8);
  // can[i][j]: name units from i on match pattern units from j on.
  std::vector<std::vector<char>> can(n.size() + 1, std::vector<char>(p.size() + 1, 0));
  can[n.size()][p.size()] = 1;
  for (std::size_t j = p.size(); j-- > 0;) can[n.size()][j] = p[j] == "*" && can[n.size()][j + 1];
  for (std::size_t i = n.size(); i-- > 0;)
    for (std::size_t j = p.size(); j-- > 0;) {
      if (p[j] == "*")
        can[i][j] = can[i][j + 1] || can[i + 1][j];
      else if (p[j] == "?")
        can[i][j] = can[i + 1][j + 1];
      else
        can[i][j] = UnitEqual(p[j], n[i]) && can[i + 1][j + 1];
    }
  return can[0][0];
}

std::string Lower(std::string s) {
  for (char& c : s) c = Fold(c);
  return s;
}

std::string folder;

// Each input removes the files it made; the folder goes at exit.
void RemoveFolder() { ::rmdir(folder.c_str()); }

const std::string& Folder() {
  static const std::string dir = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder = std::string(base) + "/plorix-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    std::atexit(RemoveFolder);
    return folder + "/";
  }();
  return dir;
}

void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  ::close(fd);
}

void CheckMatching(const std::string& name, const std::string& pattern) {
  const bool result = plorix::MatchesMask(name, pattern);
  const bool nameUtf8 = IsUtf8(name);
  if (!nameUtf8 || IsUtf8(pattern)) CHECK(result == ReferenceMatch(name, pattern, nameUtf8));

  CHECK(plorix::MatchesMask(name, "*"));
  CHECK(plorix::MatchesMask(name, "*.*"));
  CHECK(plorix::MatchesMask(name, std::string(Units(name, nameUtf8).size(), '?')));
  CHECK(!plorix::MatchesMask(name, std::string(Units(name, nameUtf8).size() + 1, '?')));
  if (name.find_first_of("*?") == std::string::npos) {
    CHECK(plorix::MatchesMask(name, name));
    CHECK(plorix::MatchesMask(name, Lower(name)));
    CHECK(plorix::MatchesMask(name, "*" + name));
    CHECK(plorix::MatchesMask(name + "x", name) == false);
  }
  // Matching ignores ASCII case on either side.
  if (!nameUtf8 || IsUtf8(pattern)) CHECK(plorix::MatchesMask(Lower(name), Lower(pattern)) == result);
}

void CheckPaths(const std::string& path) {
  using namespace plorix;
  CHECK(ExtractFilePath(path) + ExtractFileName(path) == path);
  CHECK(ExtractFileName(path).find('/') == std::string::npos);
  const std::string ext = ExtractFileExt(path);
  CHECK(RemoveFileExt(path) + ext == path);
  CHECK(ext.empty() ||
        (ext[0] == '.' && ext.find_first_of("/", 0) == std::string::npos && ext.find('.', 1) == std::string::npos));
  CHECK(ChangeFileExt(path, ".bmp") == RemoveFileExt(path) + ".bmp");
  CHECK(ExtractFilePath(RemoveFileExt(path)) == ExtractFilePath(path));
}

void CheckOutputName(const std::string& source, const plorix::OperationInfo& operation, bool add) {
  using namespace plorix;
  const std::string op = operation.upper;
  const std::string out = FirstFreeName(WantedOutputName(source, operation, add), true);
  CHECK(ExtractFilePath(out) == ExtractFilePath(source));
  std::string expected = add ? RemoveFileExt(source) + "~" + op + ExtractFileExt(source) : source;
  if (operation.outputExtension) expected = RemoveFileExt(expected) + operation.outputExtension;
  CHECK(out == expected);
  if (add) CHECK(ExtractFileName(out).find("~" + op) != std::string::npos);
  // Where nothing exists no name is taken, overwriting or not.
  const std::string nowhere = "/nonexistent-plorix-folder/" + source;
  const std::string wanted = WantedOutputName(nowhere, operation, add);
  CHECK(FirstFreeName(wanted, false) == wanted);
}

// A plain file name the file system accepts.
bool UsableFileName(const std::string& name) {
  return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

void CheckFreeName(const std::string& name, bool secondTaken) {
  using namespace plorix;
  const std::string path = Folder() + name;
  CHECK(FreeFileName(path) == path);
  Touch(path);
  const std::string stem = Folder() + RemoveFileExt(name);
  const std::string ext = ExtractFileExt(name);
  const std::string first = stem + "-1" + ext;
  if (secondTaken) Touch(first);
  const std::string free = FreeFileName(path);
  CHECK(free == (secondTaken ? stem + "-2" + ext : first));
  CHECK(ExtractFilePath(free) == Folder());
  ::unlink(path.c_str());
  ::unlink(first.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::uint8_t flags = fdp.ConsumeIntegral<std::uint8_t>();
  const std::string pattern = fdp.ConsumeRandomLengthString(256);
  const std::string name = fdp.ConsumeRemainingBytesAsString();
  if (name.size() > 4096) return 0;

  CheckMatching(name, pattern);
  CheckPaths(name);
  CheckPaths(pattern);
  CheckOutputName(name, plorix::Operations()[flags % plorix::kOperationCount], (flags & 0x10) != 0);
  if (UsableFileName(name)) CheckFreeName(name, (flags & 0x20) != 0);
  return 0;
}
