// The settings file "plorix.ini": fixed sections, run defaults, last request.
#pragma once

#include <string>

namespace plorix {

struct RunSettings {
  std::string programDirectory;
  int quality = 70;
  bool addOperationToName = true;
  bool overwrite = false;
};

struct PreparedSettings {
  int quality = 70;
  bool addOperationToName = true;
  bool overwrite = false;
};

class SettingsAccess;

// The four phases of a run. Each reads and writes the settings file as one
// read-modify-write (one probe, one replacement).
PreparedSettings PrepareSettings(const std::string& settingsPath);
void RecordRequest(const std::string& settingsPath, const std::string& operation,
                   const std::string& mask);
void RecordStart(const std::string& settingsPath);
void RecordFinish(const std::string& settingsPath);

// The accesses of each phase, in order, against any way of reaching the file
// (the phases above gather them; SettingsKeyByKey makes each on its own).
PreparedSettings PrepareSettingsIn(SettingsAccess& file);
void RecordRequestIn(SettingsAccess& file, const std::string& operation, const std::string& mask);
void RecordStartIn(SettingsAccess& file, const std::string& now);
void RecordFinishIn(SettingsAccess& file, const std::string& now);

}  // namespace plorix
