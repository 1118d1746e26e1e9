// The ten operation codes and everything the program says or does about each.
// The table is the only place that names them: validation of the command
// line, dispatch of a batch, the help screen, output names and the settings
// file's descriptions all read it, in table order.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "pixels/orientation.h"
#include "settings/settings_file.h"

namespace plorix {

// The output a batch makes of one file of the operation.
enum class OperationOutput {
  Bmp,   // a BMP file of the decoded picture
  Jpeg,  // a JPEG file of the picture transformed
};

struct OperationInfo {
  const char* code;          // as the user types it and as the help screen shows it
  const char* upper;         // compared, recorded and put into output names
  const char* helpLine;      // the line of the help screen
  const char* settingsText;  // its description in the settings file (code page 1251)
  OperationOutput output;
  // What the operation does to the picture: the only place that says it. A
  // new flip, turn or reduction is one more row with its own transform.
  Transform transform;
  const char* outputExtension;  // replaces the source's extension; nullptr keeps it
};

inline constexpr std::size_t kOperationCount = 10;

const std::array<OperationInfo, kOperationCount>& Operations();

// The operation whose upper-case code equals `upper`, or nullptr. Every code
// is compared, in table order.
const OperationInfo* FindOperation(const std::string& upper);

// The settings file's [HELP_COMMAND_LINE] entries, in table order.
std::span<const HelpText> OperationHelpTexts();

}  // namespace plorix
