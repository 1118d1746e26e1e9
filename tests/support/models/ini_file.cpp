// A model kept for the tests (see ini_file.h): single keys through the
// program's own ProfileEdit, one edit per access.
#include "support/models/ini_file.h"

#include <utility>

#include "runtime/profile_file.h"

namespace plorix {

// Each call builds a ProfileEdit of its own on the stored path, so the object caches nothing and
// two reads in a row go through two separate edits. The integer and bool writers turn their value
// into text and pass it to WriteString, the one place here that commits.
TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  return ProfileEdit(path_).ReadString(section, key, def);
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const {
  return ProfileEdit(path_).ReadInteger(section, key, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ProfileEdit(path_).ReadBool(section, key, def);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  ProfileEdit edit(path_);
  edit.WriteString(section, key, value);
  edit.Commit();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
  // Stored as plain decimal text with a minus sign where needed: -5 becomes "-5".
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace plorix
