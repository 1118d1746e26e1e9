#include "settings/file_services.h"

#include <functional>
#include <utility>

#include "os/file_tests.h"
#include "os/path.h"
#include "text/text_helpers.h"

namespace plorix {
namespace {

constexpr int kLastNumber = 999998;
constexpr const char* kProbeName = "~!789.~~~";

// `name` itself for 0, else name-<counter> (the number before the extension).
std::string NumberedName(const std::string& name, int counter) {
  if (counter == 0) return name;
  return ExtractFilePath(name) + RemoveFileExt(ExtractFileName(name)) + "-" + std::to_string(counter) +
         ExtractFileExt(name);
}

}  // namespace

std::string FreeFileName(const std::string& name) {
  for (int counter = 0; counter <= kLastNumber; ++counter) {
    const std::string candidate = NumberedName(name, counter);
    if (!NameTaken(candidate)) return candidate;
  }
  return name;
}

bool DriveWritable(const std::string& path) { return DriveWritable(path, ProbeNewFile); }

bool DriveWritable(const std::string& path, const std::function<ProbeOutcome(const std::string&)>& create) {
  std::string trimmed = path;
  TrimSpaces(trimmed);
  if (trimmed.empty()) return false;
  // The folder that holds the file, not the file-system root: ordinary users
  // cannot write the root, and probing it would silently stop every write.
  const std::string probe = ExtractFilePath(trimmed) + kProbeName;
  // The first free name, as FreeFileName finds it. Runs that probe the same
  // folder at once may pick the same one: the loser takes the next free
  // number, since only the folder's refusal says it cannot be written.
  for (int counter = 0; counter <= kLastNumber; ++counter) {
    const std::string candidate = NumberedName(probe, counter);
    if (NameTaken(candidate)) continue;
    const ProbeOutcome outcome = create(candidate);
    if (outcome != ProbeOutcome::NameTaken) return outcome == ProbeOutcome::Created;
  }
  return false;
}

SettingsEdit::SettingsEdit(const std::string& settingsPath) : settingsPath_(settingsPath), edit_(settingsPath) {}

bool SettingsEdit::Writable() {
  if (probe_ == Probe::NotAsked) {
    probe_ = DriveWritable(settingsPath_) ? Probe::Passed : Probe::Refused;
  }
  return probe_ == Probe::Passed;
}

void SettingsEdit::WriteString(const std::string& section, const std::string& key, std::string value) {
  if (!Writable()) return;
  TrimSpaces(value);
  edit_.WriteString(section, key, value);
}

void SettingsEdit::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
  if (Writable()) edit_.WriteInteger(section, key, value);
}

void SettingsEdit::WriteBool(const std::string& section, const std::string& key, bool value) {
  if (Writable()) edit_.WriteBool(section, key, value);
}

std::string SettingsEdit::ReadString(const std::string& section, const std::string& key, const std::string& def) {
  return edit_.ReadString(section, key, def);
}

std::int32_t SettingsEdit::ReadInteger(const std::string& section, const std::string& key, std::int32_t def) {
  return edit_.ReadInteger(section, key, def);
}

bool SettingsEdit::ReadBool(const std::string& section, const std::string& key, bool def) {
  return edit_.ReadBool(section, key, def);
}

// A missing key gives back whichever default is asked for; a key that is
// there gives its own value both times.
bool SettingsEdit::KeyPresent(const std::string& section, const std::string& key) {
  return edit_.ReadString(section, key, "0") != "0" || edit_.ReadString(section, key, "1") != "1";
}

std::vector<ProfileKeyLine> SettingsEdit::KeyLinesOf(std::span<const std::string> keys) const {
  return edit_.KeyLinesOf(keys);
}

void SettingsEdit::Commit() {
  if (probe_ == Probe::Passed) edit_.Commit();
}

}  // namespace plorix
