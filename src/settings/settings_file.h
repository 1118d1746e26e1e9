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

PreparedSettings PrepareSettings(const std::string& settingsPath);
void RecordRequest(const std::string& settingsPath, const std::string& operation,
                   const std::string& mask);
void RecordStart(const std::string& settingsPath);
void RecordFinish(const std::string& settingsPath);

}  // namespace plorix
