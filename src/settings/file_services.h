// Stateless file services shared by the settings file and the batch run
// (FreeFileName serves both: the write probe here and the output names of
// driver/output_names.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "os/file_tests.h"
#include "runtime/profile_file.h"

namespace plorix {

// The first name no file takes: the name itself, else name-1, name-2, ...
// (number before the extension) up to 999,998; the given name when all are taken.
std::string FreeFileName(const std::string& name);

// True when the folder that holds `path` accepts a new file (probe file
// "~!789.~~~", or its first free numbered name, created exclusively, closed
// and deleted). A name taken between the search and the creation (another
// run probing the same folder) moves the probe to the next number; only the
// folder's refusal gives false. Never raises.
bool DriveWritable(const std::string& path);
// The same with the creation given (ProbeNewFile), so that a test can take a
// name between the search and the creation.
bool DriveWritable(const std::string& path, const std::function<ProbeOutcome(const std::string&)>& create);

// The accesses a phase of the settings file makes: guarded writes (a value
// text loses its blanks at both ends) and reads with a default.
class SettingsAccess {
 public:
  virtual ~SettingsAccess() = default;
  virtual void WriteString(const std::string& section, const std::string& key, std::string value) = 0;
  virtual void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) = 0;
  virtual void WriteBool(const std::string& section, const std::string& key, bool value) = 0;
  virtual std::string ReadString(const std::string& section, const std::string& key, const std::string& def) = 0;
  virtual std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) = 0;
  virtual bool ReadBool(const std::string& section, const std::string& key, bool def) = 0;
  // The key stands in the first section of the name, whatever its value.
  virtual bool KeyPresent(const std::string& section, const std::string& key) = 0;
};

// The writes of one phase gathered into one read-modify-write of the file,
// with the bytes, reads and failures of the same writes made one by one:
// the probe is asked once, at the first write, and decides them all (when
// it refuses, every write is skipped silently and reads see the file as it
// is); a file that cannot be read raises at that first write, as the first
// single write would; one that cannot be replaced raises at Commit, leaving
// the file as it was.
class SettingsEdit final : public SettingsAccess {
 public:
  explicit SettingsEdit(const std::string& settingsPath);

  void WriteString(const std::string& section, const std::string& key, std::string value) override;
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) override;
  void WriteBool(const std::string& section, const std::string& key, bool value) override;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) override;
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t def) override;
  bool ReadBool(const std::string& section, const std::string& key, bool def) override;
  bool KeyPresent(const std::string& section, const std::string& key) override;
  // The lines of these keys, wherever they stand, as the file stands with
  // the writes made so far (ProfileEdit::KeyLinesOf).
  std::vector<ProfileKeyLine> KeyLinesOf(std::span<const std::string> keys) const;

  // Replaces the file once when the probe passed and anything was written;
  // raises "Unable to write to <path>" when that fails.
  void Commit();

 private:
  bool Writable();

  std::string settingsPath_;
  ProfileEdit edit_;
  enum class Probe { NotAsked, Passed, Refused } probe_ = Probe::NotAsked;
};

}  // namespace plorix
