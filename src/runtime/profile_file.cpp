#include "runtime/profile_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/atomic_file.h"
#include "os/code_page.h"
#include "os/file_tests.h"
#include "os/memory.h"
#include "os/read_file.h"
#include "runtime/exceptions.h"
#include "runtime/rtl_strings.h"
#include "text/ascii.h"
#include "text/text_helpers.h"

namespace plorix {
namespace {

// What the Windows profile services (GetPrivateProfileString) let through: a
// 2,048-byte buffer.
constexpr std::size_t kMaxValueLength = 2047;

// What a run's writes add to the file at most (its sections, keys and
// values, a long mask), so that the text needs no second copy to grow.
constexpr std::size_t kRoomForEdits = std::size_t{64} << 10;

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadSettingsText(const std::string& path, std::string& text) {
  text.clear();
  ReadOutcome outcome = ReadOutcome::ReadFailed;
  try {
    // The text is held once, with room for the keys a run adds, and edited
    // in place: a settings file larger than half the memory left (the new
    // file is written from it while the old one may still be cached) is one
    // that cannot be read.
    outcome = ReadWholeFile(path, text, MemoryBudget::Read().Bytes() / 2, kRoomForEdits);
  } catch (const EOutOfMemory&) {
  }
  switch (outcome) {
    case ReadOutcome::Ok: return ReadResult::Ok;
    case ReadOutcome::Missing: return ReadResult::Missing;
    case ReadOutcome::CannotOpen:
    case ReadOutcome::ReadFailed: break;
  }
  text.clear();
  return ReadResult::Failed;
}

// The part of [begin, end) without blanks and tabs at either end.
std::string_view TrimmedView(const std::string& text, std::size_t begin, std::size_t end) {
  return TrimSpacesAndTabs(std::string_view(text).substr(begin, end - begin));
}

bool SameName(std::string_view a, const std::string& b) { return SameTextAscii(std::string(a), b); }

// The file is scanned afresh for each access, with no table of its lines: a
// settings file of millions of lines then costs its own bytes and a few
// passes over them, not a record per line. Lines end at LF; a CR before the
// LF is not part of the line's text.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;   // end of the text, before CR LF or LF
  std::size_t next = 0;  // start of the following line
  bool hasEol = false;
};

// The line that holds position `at`, the start of its line being `begin`.
Line LineFrom(const std::string& content, std::size_t begin) {
  Line line;
  line.begin = begin;
  const void* lf = std::memchr(content.data() + begin, '\n', content.size() - begin);
  if (!lf) {
    line.end = line.next = content.size();
  } else {
    line.end = static_cast<std::size_t>(static_cast<const char*>(lf) - content.data());
    line.next = line.end + 1;
    line.hasEol = true;
  }
  if (line.end > line.begin && content[line.end - 1] == '\r') --line.end;
  return line;
}

std::size_t LineStartBefore(const std::string& content, std::size_t at, std::size_t floor) {
  while (at > floor && content[at - 1] != '\n') --at;
  return at;
}

// The first section line at or after `from` (a line whose first character
// that is no blank is "["), or none. Found by looking for "[" only, so that
// lines of other kinds are passed over at the speed of a memory search.
std::optional<Line> NextSectionLine(const std::string& content, std::size_t from) {
  while (from < content.size()) {
    const void* hit = std::memchr(content.data() + from, '[', content.size() - from);
    if (!hit) return std::nullopt;
    const std::size_t bracket = static_cast<std::size_t>(static_cast<const char*>(hit) - content.data());
    std::size_t p = bracket;
    while (p > from && IsSpaceOrTab(content[p - 1])) --p;
    if (p == 0 || content[p - 1] == '\n') {
      Line line = LineFrom(content, p);
      // "[" past the line's text is the CR's own line end: not possible, "["
      // is no CR, so the line is a section line.
      return line;
    }
    from = bracket + 1;
  }
  return std::nullopt;
}

// The name a section line gives: up to "]" or the end of its text, blanks
// and tabs at either end left out.
std::string_view SectionName(const std::string& content, const Line& line) {
  std::size_t p = line.begin;
  while (p < line.end && IsSpaceOrTab(content[p])) ++p;
  const void* close = std::memchr(content.data() + p + 1, ']', line.end - (p + 1));
  const std::size_t end = close ? static_cast<std::size_t>(static_cast<const char*>(close) - content.data()) : line.end;
  return TrimmedView(content, p + 1, end);
}

// Where a key stands, or where it would go.
struct Location {
  bool sectionFound = false;
  Line insertAfter;  // line after which a missing key goes
  bool keyFound = false;
  Line keyLine;
  std::size_t valueBegin = 0;  // byte offset just past the "="
};

Location Find(const std::string& content, const std::string& section, const std::string& key) {
  Location loc;
  // Only the first section of the name counts: a later one of the same name
  // is neither searched nor written, as with the profile services.
  std::optional<Line> header = NextSectionLine(content, 0);
  while (header && !SameName(SectionName(content, *header), section)) header = NextSectionLine(content, header->next);
  if (!header) return loc;
  loc.sectionFound = true;
  loc.insertAfter = *header;
  const std::optional<Line> following = NextSectionLine(content, header->next);
  const std::size_t end = following ? following->begin : content.size();
  // Key lines are the lines of the section with a "=" after a name that is
  // not blank; the others are passed over by looking for "=" alone.
  std::size_t from = header->next;
  while (from < end) {
    const void* hit = std::memchr(content.data() + from, '=', end - from);
    if (!hit) break;
    const std::size_t eq = static_cast<std::size_t>(static_cast<const char*>(hit) - content.data());
    const Line line = LineFrom(content, LineStartBefore(content, eq, from));
    from = line.next;
    const std::string_view name = TrimmedView(content, line.begin, eq);
    if (name.empty()) continue;
    loc.insertAfter = line;
    if (!loc.keyFound && SameName(name, key)) {
      loc.keyFound = true;
      loc.keyLine = line;
      loc.valueBegin = eq + 1;
    }
  }
  return loc;
}

// The value that stands on a key line from `valueBegin` (just past the "=")
// to `end`, as the profile services give it.
std::string ValueAt(const std::string& content, std::size_t valueBegin, std::size_t end) {
  std::string value(TrimmedView(content, valueBegin, end));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

// The value of the key as the profile services give it, or `def`.
std::string ValueIn(const std::string& content, const std::string& section, const std::string& key,
                    const std::string& def) {
  const Location loc = Find(content, section, key);
  return loc.keyFound ? ValueAt(content, loc.valueBegin, loc.keyLine.end) : def;
}

// Leading blanks are skipped, trailing ones are not: a quoted "80 " is no
// number. (The command-line quality trims both ends; this read does not.)
std::int32_t IntegerOf(const std::string& text, std::int32_t def) { return ParseIntAfterLeadingSpaces(text, def); }

// A value as it may stand on its key's line. A line break inside it would
// end that line, and what followed would be read as lines of their own:
// an operation or a mask from the command line (a file name may hold a line
// feed) could then add a section such as an earlier [JPG]. Each CR and LF
// becomes a space.
std::string OnOneLine(std::string value) {
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

// What ends an unfinished last line before anything is appended: a lone CR
// there is already half of CR LF, and a second CR would become part of a value.
const char* LineEndFor(const std::string& text) { return !text.empty() && text.back() == '\r' ? "\n" : "\r\n"; }

// Sets the key to `value` in the text, in place; every other byte stays.
void SetValue(std::string& content, const std::string& section, const std::string& key, const std::string& value) {
  const Location loc = Find(content, section, key);
  if (loc.keyFound) {
    content.replace(loc.valueBegin, loc.keyLine.end - loc.valueBegin, value);
  } else if (loc.sectionFound) {
    const Line& after = loc.insertAfter;
    std::string entry;
    // Only the last line of the file lacks its end.
    if (!after.hasEol) entry = LineEndFor(content);
    entry += key + "=" + value + "\r\n";
    content.insert(after.next, entry);
  } else {
    if (!content.empty() && content.back() != '\n') content += LineEndFor(content);
    content += "[" + section + "]\r\n" + key + "=" + value + "\r\n";
  }
}

}  // namespace

ProfileEdit::ProfileEdit(std::string path) : path_(std::move(path)), target_(WriteTargetOf(path_)) {
  readable_ = ReadSettingsText(target_, content_) != ReadResult::Failed;
  if (!readable_) content_.clear();
}

std::string ProfileEdit::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  return ValueIn(content_, section, key, def);
}

std::int32_t ProfileEdit::ReadInteger(const std::string& section, const std::string& key, std::int32_t def) const {
  return IntegerOf(ReadString(section, key, ""), def);
}

bool ProfileEdit::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<ProfileKeyLine> ProfileEdit::KeyLinesOf(std::span<const std::string> keys) const {
  std::vector<std::string> wanted;
  for (const std::string& key : keys) wanted.push_back(UpperCaseAscii(key));
  // One pass for the lines of those keys, each with where its section line
  // starts; what is kept grows with those lines only, not with the file.
  std::vector<ProfileKeyLine> found;
  std::vector<std::size_t> headerOf;
  std::vector<std::string> keysSeen;  // of the current section, in upper case
  std::string section;
  std::size_t header = 0;
  bool inSection = false;
  std::size_t number = 0;
  for (std::size_t at = 0; at < content_.size();) {
    const Line line = LineFrom(content_, at);
    at = line.next;
    ++number;
    std::size_t p = line.begin;
    while (p < line.end && IsSpaceOrTab(content_[p])) ++p;
    if (p < line.end && content_[p] == '[') {
      section = SectionName(content_, line);
      header = line.begin;
      inSection = true;
      keysSeen.clear();
      continue;
    }
    const void* eq = std::memchr(content_.data() + line.begin, '=', line.end - line.begin);
    if (!eq) continue;
    const std::size_t eqAt = static_cast<std::size_t>(static_cast<const char*>(eq) - content_.data());
    const std::string name(TrimmedView(content_, line.begin, eqAt));
    const std::string upper = UpperCaseAscii(name);
    if (name.empty() || std::find(wanted.begin(), wanted.end(), upper) == wanted.end()) continue;
    ProfileKeyLine key;
    key.line = number;
    key.inSection = inSection;
    key.section = section;
    key.firstOfKey = std::find(keysSeen.begin(), keysSeen.end(), upper) == keysSeen.end();
    if (key.firstOfKey) keysSeen.push_back(upper);
    key.key = name;
    key.value = ValueAt(content_, eqAt + 1, line.end);
    found.push_back(std::move(key));
    headerOf.push_back(header);
  }
  // A second pass over the section lines finds where each section name that
  // holds such a line first stands: the one section of that name read.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::map<std::string, std::size_t> firstHeader;
  for (const ProfileKeyLine& key : found)
    if (key.inSection) firstHeader.emplace(UpperCaseAscii(key.section), kNone);
  for (std::optional<Line> line = NextSectionLine(content_, 0); line && !firstHeader.empty();
       line = NextSectionLine(content_, line->next)) {
    const auto it = firstHeader.find(UpperCaseAscii(std::string(SectionName(content_, *line))));
    if (it != firstHeader.end() && it->second == kNone) it->second = line->begin;
  }
  for (std::size_t i = 0; i < found.size(); ++i)
    found[i].firstSection = found[i].inSection && firstHeader[UpperCaseAscii(found[i].section)] == headerOf[i];
  return found;
}

void ProfileEdit::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // A file that cannot even be read cannot be rewritten without losing it.
  if (!readable_) throw Exception("Unable to write to " + path_);
  SetValue(content_, section, key, SettingsFileText(OnOneLine(value)));
  written_ = true;
}

void ProfileEdit::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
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
