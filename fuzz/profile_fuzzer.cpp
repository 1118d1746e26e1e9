// The settings-file reader and writer on arbitrary file contents. Input:
// section, key and value (FuzzedDataProvider strings), then the file's bytes.
//
// Properties: after WriteString(section, key, value) a read of that key
// gives the value back; every other key reads as before; and the bytes of
// the file change within one line at most (a replaced value), or by lines
// added (a new key or section).
//
// Only values that survive the reader's own rules are written: the reader
// trims blanks and tabs at both ends, drops one pair of surrounding quotes,
// reads up to the end of the line and at most 2,047 bytes. Section names
// lose blanks and end at "]"; key names lose blanks and end at "=". The
// harness brings its inputs into that form instead of rejecting them.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include "property_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "support/models/ini_file.h"

namespace {

std::string folder;

void RemoveFolder() {
  ::unlink((folder + "/plorix.ini").c_str());
  ::rmdir(folder.c_str());
}

const std::string& FilePath() {
  static const std::string path = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder = std::string(base) + "/plorix-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    std::atexit(RemoveFolder);
    return folder + "/plorix.ini";
  }();
  return path;
}

void WriteFile(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) std::abort();
  ::close(fd);
}

std::string ReadFile(const std::string& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) content.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return content;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

void TrimBlanks(std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  s = s.substr(b, e - b);
}

void Erase(std::string& s, const char* chars) {
  std::string out;
  for (char c : s)
    if (std::string_view(chars).find(c) == std::string_view::npos) out += c;
  s = std::move(out);
}

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// A value that reads back as written.
std::string Admissible(std::string value) {
  // The writer keeps a value on its line: each CR and LF becomes a space.
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  for (;;) {
    const std::size_t before = value.size();
    if (value.size() > 2047) value.resize(2047);
    TrimBlanks(value);
    while (!value.empty() && value.back() == '\r') value.pop_back();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value.insert(0, "v");
    if (value.size() == before) return value;
  }
}

// The (section, key) pairs a file names, parsed independently of the reader:
// a line whose first non-blank byte is "[" opens a section named by what
// follows up to "]" (or the line end); any other line with "=" and a
// non-blank name before it is a key.
std::vector<std::pair<std::string, std::string>> Pairs(const std::string& content) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string section;
  bool inSection = false;
  std::size_t pos = 0;
  while (pos < content.size() && pairs.size() < 64) {
    std::size_t eol = content.find('\n', pos);
    if (eol == std::string::npos) eol = content.size();
    std::string line = content.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string stripped = line;
    TrimBlanks(stripped);
    if (!stripped.empty() && stripped[0] == '[') {
      section =
          stripped.substr(1, stripped.find(']') == std::string::npos ? std::string::npos : stripped.find(']') - 1);
      TrimBlanks(section);
      inSection = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    TrimBlanks(key);
    if (!key.empty()) pairs.emplace_back(section, key);
  }
  return pairs;
}

// Printable form for a report.
std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

const std::string kMissing = "\x01(missing)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  std::string section = fdp.ConsumeRandomLengthString(64);
  std::string key = fdp.ConsumeRandomLengthString(64);
  std::string value = fdp.ConsumeRandomLengthString(4096);
  const std::string content = fdp.ConsumeRemainingBytesAsString();

  Erase(section, "]\r\n");
  TrimBlanks(section);
  Erase(key, "=\r\n");
  TrimBlanks(key);
  if (key.empty() || key[0] == '[') key.insert(0, "k");
  value = Admissible(value);

  const std::string& path = FilePath();
  WriteFile(path, content);
  plorix::TIniFile ini(path);
  const auto pairs = Pairs(content);
  std::vector<std::string> before;
  for (const auto& [s, k] : pairs) before.push_back(ini.ReadString(s, k, kMissing));

  ini.WriteString(section, key, value);

  CHECK(ini.ReadString(section, key, kMissing) == value);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (SameName(pairs[i].first, section) && SameName(pairs[i].second, key)) continue;
    const std::string now = ini.ReadString(pairs[i].first, pairs[i].second, kMissing);
    if (now != before[i]) {
      std::fprintf(stderr, "written [%s] %s=%s\nchanged [%s] %s: '%s' -> '%s'\n", Shown(section).c_str(),
                   Shown(key).c_str(), Shown(value).c_str(), Shown(pairs[i].first).c_str(),
                   Shown(pairs[i].second).c_str(), Shown(before[i]).c_str(), Shown(now).c_str());
      ::plorix::fuzz::Fail("another key changed", __FILE__, __LINE__);
    }
  }

  // Only one line's tail is replaced, or lines are inserted: what the two
  // versions do not share at either end held no line break.
  const std::string after = ReadFile(path);
  std::size_t prefix = 0;
  while (prefix < content.size() && prefix < after.size() && content[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < content.size() - prefix && suffix < after.size() - prefix &&
         content[content.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  const std::string removed = content.substr(prefix, content.size() - prefix - suffix);
  CHECK(removed.find('\n') == std::string::npos);
  CHECK(after.find(value) != std::string::npos);
  return 0;
}
