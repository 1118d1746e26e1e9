// A settings file of the profile kind ("[Section]" lines, then "Key=Value"
// lines). ProfileEdit reads the file once and gathers a run of writes into
// one atomic rewrite.
//
// Reading: section and key names match without regard to ASCII letter case;
// a value loses blanks and tabs at both ends and one pair of matching
// surrounding double or single quotes, and at most 2,047 bytes of it are
// seen. Only the first section of a name is searched (a key that stands only
// in a later section of the same name is missing), and in it the first
// occurrence of a key wins. Files with LF or CR LF endings are read. An
// integer may have leading blanks but nothing after its digits.
//
// Writing: a value stays on its key's line (each CR and LF in it is written
// as a space). The first occurrence of the key in the first section of the
// name gets the new value in place; a missing key goes after the last key
// line of that section; a missing section goes at the end of the file, with
// no blank line before it. Every other byte
// of the file stays. New lines end in CR LF. The permission bits of the file
// are kept. A value is written as SettingsFileText spells it (os/code_page.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plorix {

// A key line as the rules above see it: whether a read of its key in its
// section reaches it.
struct ProfileKeyLine {
  std::size_t line = 0;       // counted from 1
  bool inSection = false;     // false for a line before any section
  std::string section;        // as written
  bool firstSection = false;  // in the first section of that name
  bool firstOfKey = false;    // the first line of its key in that section
  std::string key;            // as written
  std::string value;          // as a read of this line would give it
};

// One read-modify-write of a profile file, for a run of writes that belong
// together. The file is read once, here; each write changes the text in
// memory as the rules above say, and reads see the writes made so far (a
// missing or unreadable file, section or key reads as the default given).
// Commit replaces the file once, when anything was written, with its data on
// disk before the replacement takes its name. Nothing reaches the file
// without Commit.
class ProfileEdit {
 public:
  explicit ProfileEdit(std::string path);
  ProfileEdit(const ProfileEdit&) = delete;
  ProfileEdit& operator=(const ProfileEdit&) = delete;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  // Every line of a key named in `keys` (letter case aside), in any section
  // or none, in file order, as the text stands with the writes made so far.
  std::vector<ProfileKeyLine> KeyLinesOf(std::span<const std::string> keys) const;

  // Raise Exception ("Unable to write to <path>") at once when the file
  // exists but cannot be read.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Raises Exception ("Unable to write to <path>") when the file cannot be
  // rewritten: it is read-only (by its permission bits, also for root), it
  // is a folder, or the new content cannot be written in full. The file then
  // stays as it was.
  void Commit();

 private:
  std::string path_;
  std::string target_;  // the file behind a link
  std::string content_;
  bool readable_ = true;
  bool written_ = false;
};

}  // namespace plorix
