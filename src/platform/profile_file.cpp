#include "platform/profile_file.h"

#include <string_view>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/file_tests.h"
#include "platform/memory.h"
#include "platform/read_file.h"
#include "text/ascii.h"
#include "text/text_helpers.h"

namespace plorix {
namespace {

// What the original profile services let through: a 2,048-byte buffer.
constexpr std::size_t kMaxValueLength = 2047;

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadSettingsText(const std::string& path, std::string& text) {
  text.clear();
  FileContent content;
  ReadOutcome outcome = ReadOutcome::ReadFailed;
  try {
    // The text is held and edited beside its bytes and a copy of them: a
    // settings file larger than a third of the memory left is one that
    // cannot be read.
    outcome = ReadWholeFile(path, content, MemoryBudget::Read().Bytes() / 3);
  } catch (const EOutOfMemory&) {
  }
  switch (outcome) {
    case ReadOutcome::Ok: break;
    case ReadOutcome::Missing: return ReadResult::Missing;
    case ReadOutcome::CannotOpen:
    case ReadOutcome::ReadFailed: return ReadResult::Failed;
  }
  text.assign(reinterpret_cast<const char*>(content.bytes.get()), content.size);
  return ReadResult::Ok;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& text, std::size_t begin, std::size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) { return SameTextAscii(a, b); }

struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;   // end of the text, before CR LF or LF
  std::size_t next = 0;  // start of the following line
  bool hasEol = false;
};

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    Line line;
    line.begin = pos;
    const std::size_t lf = content.find('\n', pos);
    if (lf == std::string::npos) {
      line.end = line.next = content.size();
    } else {
      line.end = lf;
      line.next = lf + 1;
      line.hasEol = true;
    }
    if (line.end > line.begin && content[line.end - 1] == '\r') --line.end;
    lines.push_back(line);
    pos = line.next;
  }
  return lines;
}

// What ends an unfinished last line before anything is appended: a lone CR
// there is already half of CR LF, and a second CR would become part of a value.
const char* LineEndFor(const std::string& text) {
  return !text.empty() && text.back() == '\r' ? "\n" : "\r\n";
}

// Where a key stands, or where it would go.
struct Location {
  bool sectionFound = false;
  std::size_t insertAfter = 0;  // line after which a missing key goes
  bool keyFound = false;
  std::size_t keyLine = 0;
  std::size_t valueBegin = 0;  // byte offset just past the "="
};

Location Find(const std::string& content, const std::vector<Line>& lines,
              const std::string& section, const std::string& key) {
  Location loc;
  // Only the first section of the name counts: a later one of the same name
  // is neither searched nor written, as with the profile services.
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    std::size_t p = line.begin;
    while (p < line.end && IsBlank(content[p])) ++p;
    if (p < line.end && content[p] == '[') {
      std::size_t close = content.find(']', p + 1);
      if (close == std::string::npos || close > line.end) close = line.end;
      if (loc.sectionFound) break;
      inSection = SameName(TrimBlanks(content, p + 1, close), section);
      if (inSection) {
        loc.sectionFound = true;
        loc.insertAfter = i;
      }
      continue;
    }
    if (!inSection) continue;
    const std::size_t eq = content.find('=', line.begin);
    if (eq == std::string::npos || eq >= line.end) continue;
    const std::string name = TrimBlanks(content, line.begin, eq);
    if (name.empty()) continue;
    loc.insertAfter = i;
    if (!loc.keyFound && SameName(name, key)) {
      loc.keyFound = true;
      loc.keyLine = i;
      loc.valueBegin = eq + 1;
    }
  }
  return loc;
}

// The value of the key as the profile services give it, or `def`.
std::string ValueIn(const std::string& content, const std::string& section,
                    const std::string& key, const std::string& def) {
  const std::vector<Line> lines = SplitLines(content);
  const Location loc = Find(content, lines, section, key);
  if (!loc.keyFound) return def;
  std::string value = TrimBlanks(content, loc.valueBegin, lines[loc.keyLine].end);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

std::int32_t IntegerOf(std::string text, std::int32_t def) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.replace(0, 2, "$");
  }
  // Leading blanks are skipped, trailing ones are not: a quoted "80 " is no
  // number. (The command-line quality trims both ends; this read does not.)
  std::string_view rest(text);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::int32_t value = 0;
  return ParseIntExact(rest, value) ? value : def;
}

// The text after setting the key to `value`; every other byte stays.
std::string WithValue(const std::string& content, const std::string& section,
                      const std::string& key, const std::string& value) {
  const std::vector<Line> lines = SplitLines(content);
  const Location loc = Find(content, lines, section, key);
  const std::string entry = key + "=" + value;

  std::string updated;
  if (loc.keyFound) {
    const Line& line = lines[loc.keyLine];
    updated = content.substr(0, loc.valueBegin) + value + content.substr(line.end);
  } else if (loc.sectionFound) {
    const Line& after = lines[loc.insertAfter];
    updated = content.substr(0, after.next);
    if (!after.hasEol) updated += LineEndFor(updated);
    updated += entry + "\r\n";
    updated += content.substr(after.next);
  } else {
    updated = content;
    if (!updated.empty() && updated.back() != '\n') updated += LineEndFor(updated);
    updated += "[" + section + "]\r\n" + entry + "\r\n";
  }
  return updated;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::string content;
  if (ReadSettingsText(path_, content) != ReadResult::Ok) return def;
  return ValueIn(content, section, key, def);
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                                   std::int32_t def) const {
  return IntegerOf(ReadString(section, key, ""), def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  ProfileEdit edit(path_);
  edit.WriteString(section, key, value);
  edit.Commit();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key,
                            std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

ProfileEdit::ProfileEdit(std::string path)
    : path_(std::move(path)), target_(WriteTargetOf(path_)) {
  readable_ = ReadSettingsText(target_, content_) != ReadResult::Failed;
  if (!readable_) content_.clear();
}

std::string ProfileEdit::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  return ValueIn(content_, section, key, def);
}

std::int32_t ProfileEdit::ReadInteger(const std::string& section, const std::string& key,
                                      std::int32_t def) const {
  return IntegerOf(ReadString(section, key, ""), def);
}

bool ProfileEdit::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void ProfileEdit::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
  // A file that cannot even be read cannot be rewritten without losing it.
  if (!readable_) throw Exception("Unable to write to " + path_);
  content_ = WithValue(content_, section, key, value);
  written_ = true;
}

void ProfileEdit::WriteInteger(const std::string& section, const std::string& key,
                               std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void ProfileEdit::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void ProfileEdit::Commit() {
  if (!written_) return;
  try {
    WriteFileAtomically(target_, content_.data(), content_.size(), OutputMode::Replace);
  } catch (const EFCreateError&) {
    throw Exception("Unable to write to " + path_);
  } catch (const EWriteError&) {
    throw Exception("Unable to write to " + path_);
  }
  written_ = false;
}

}  // namespace plorix
