// A model kept for the tests, never part of the program: the profile file
// reached one key at a time, as the Windows profile services reach it (each
// read reads the file afresh, each write rewrites it). The program gathers
// its accesses into one ProfileEdit per phase (runtime/profile_file.h);
// the tests and the profile fuzzer read and write single keys through this.
#pragma once

#include <cstdint>
#include <string>

namespace plorix {

class TIniFile {
 public:
  // Remembers the path; touches no file.
  explicit TIniFile(std::string path);

  // Never raise: a missing or unreadable file, section or key gives `def`.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // One ProfileEdit each, committed at once: they raise as its Commit does.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

 private:
  std::string path_;
};

}  // namespace plorix
