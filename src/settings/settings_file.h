// The settings file "plorix.ini": fixed sections, run defaults, last request.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "runtime/profile_file.h"

namespace plorix {

// The values in force for one run.
struct RunSettings {
  int quality = 70;
  bool addOperationToName = true;
  bool overwrite = false;
  // Read only where the user wrote them; never added to the file.
  bool keepMetadata = false;     // YesKeepMetadata
  bool autoOrient = false;       // YesAutoOrient
  bool keepFileTime = false;     // YesKeepFileTime
  bool goOnAfterError = false;   // YesGoOnAfterError
  bool smoothDownscale = false;  // YesSmoothDownscale
  bool lossless = false;         // YesLossless
  bool dropLocation = false;     // YesDropLocation (with YesKeepMetadata)
  bool recursive = false;        // YesRecursive
  // OutputFolder: where outputs go, as written (a relative folder is the
  // run's working folder's); empty: beside their sources.
  std::string outputFolder{};
};

// A photographer's yes/no key of [SAVE]: read only where the user wrote it,
// never added to the file.
struct OptInKey {
  const char* key;
  bool RunSettings::*flag;
  const char* what;  // what "=1" does, in a few words for the console
};

// Every such key, in the order the file is read.
std::span<const OptInKey> OptInKeys();

// A key a user sets, and the section that holds it.
struct SettingsKey {
  const char* section;
  const char* key;
};

// Every key a user sets, in the order the file is read: CompressionQuality,
// the two keys of [SAVE] that are always written, OptInKeys, then
// OutputFolder (a text, read where the user wrote it and never written).
std::span<const SettingsKey> SettingsKeys();

// A line of one of those keys that no read reaches, so its value is not
// used. The run goes on as it always has (the first section of a name and
// the first line of a key in it count); this only lets it be said.
struct StrayKey {
  enum class Place {
    Repeated,      // a later line of the key in its own section
    LaterSection,  // in a later section of that section's name
    OtherSection,  // in a section that does not hold it
    NoSection,     // before any section
  };
  std::string key;      // as the program writes it
  std::string written;  // its value on that line
  std::size_t line = 0;
  std::string section;  // where it stands, as written (empty: before any section)
  std::string home;     // the section that holds it ("SAVE")
  Place place = Place::Repeated;
  // The line that counts, when there is one: its value.
  bool counted = false;
  std::string countedValue;
};

// One entry of [HELP_COMMAND_LINE]: an operation code and its description.
struct HelpText {
  const char* key = nullptr;
  const char* text = nullptr;
};

// A value of [JPG] or [SAVE] that the run cannot take as the file holds it:
// the run uses the key's default instead, as it always has. Said on standard
// error, since a typo there costs a photographer's settings silently.
struct UnreadValue {
  std::string key;      // as the program writes it ("YesKeepMetadata")
  std::string written;  // the value as the file holds it
  int used = 0;         // what the run takes instead (0 or 1 for a yes/no key)
  bool yesNo = false;   // a yes/no key; otherwise the quality
  bool number = false;  // a number, but out of range (the quality only)
};

// A compression quality as the run takes it: 5..100 is kept, anything else
// gives the default 70. The settings file and the command line share it.
int QualityOrDefault(int quality) noexcept;

class SettingsAccess;

// The four phases of a run. Each reads and writes the settings file as one
// read-modify-write (one probe, one replacement). PrepareSettings rewrites the
// fixed sections (the operations' descriptions are given), empties the
// last-run record and reads, repairs and writes back the run defaults; the
// values it could not read as written are added to `unread` when given.
// The key lines no read reaches are added to `stray` when given, as the file
// stands after the run's writes (so that their line numbers are the file's).
RunSettings PrepareSettings(const std::string& settingsPath, std::span<const HelpText> helpTexts,
                            std::vector<UnreadValue>* unread = nullptr, std::vector<StrayKey>* stray = nullptr);
void RecordRequest(const std::string& settingsPath, const std::string& operation, const std::string& mask);
void RecordStart(const std::string& settingsPath);
void RecordFinish(const std::string& settingsPath);

// The accesses of each phase, in order, against any way of reaching the file
// (the phases above gather them into one edit).
RunSettings PrepareSettingsIn(SettingsAccess& file, std::span<const HelpText> helpTexts,
                              std::vector<UnreadValue>* unread = nullptr);
void RecordRequestIn(SettingsAccess& file, const std::string& operation, const std::string& mask);
void RecordStartIn(SettingsAccess& file, const std::string& now);
void RecordFinishIn(SettingsAccess& file, const std::string& now);

// Of the lines of SettingsKeys (ProfileEdit::KeyLinesOf), those no read reaches.
std::vector<StrayKey> StrayKeysIn(std::span<const ProfileKeyLine> lines);

}  // namespace plorix
