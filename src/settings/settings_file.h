// The settings file "plorix.ini": fixed sections, run defaults, last request.
#pragma once

#include <span>
#include <string>

namespace plorix {

// The values in force for one run.
struct RunSettings {
  std::string programDirectory;
  int quality = 70;
  bool addOperationToName = true;
  bool overwrite = false;
};

// One entry of [HELP_COMMAND_LINE]: an operation code and its description.
struct HelpText {
  const char* key = nullptr;
  const char* text = nullptr;
};

// A compression quality as the run takes it: 5..100 is kept, anything else
// gives the default 70. The settings file and the command line share it.
int QualityOrDefault(int quality) noexcept;

// Rewrites the fixed sections (the operations' descriptions are given), empties
// the last-run record and reads, repairs and writes back the run defaults.
// programDirectory is left to the caller.
RunSettings PrepareSettings(const std::string& settingsPath, std::span<const HelpText> helpTexts);
void RecordRequest(const std::string& settingsPath, const std::string& operation,
                   const std::string& mask);
void RecordStart(const std::string& settingsPath);
void RecordFinish(const std::string& settingsPath);

}  // namespace plorix
