// The ten operation codes and everything the program says or does about each.
// The table is the only place that names them: validation of the command
// line, dispatch of a batch, the help screen, output names and the settings
// file's descriptions all read it, in table order.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "settings/settings_file.h"

namespace plorix {

// The work a batch does for one file of the operation.
enum class OperationWork {
  ToBmp,           // a BMP file from the JPEG, with objects of its own
  FlipHorizontal,  // each row mirrored: T(x, y) = S(W-1-x, y)
  FlipVertical,    // the rows in reverse order: T(x, y) = S(x, H-1-y)
  Downscale,       // parameter: the factor
  Rotate,          // parameter: the angle in degrees, counter-clockwise
};

struct OperationInfo {
  const char* code;          // as the user types it and as the help screen shows it
  const char* upper;         // compared, recorded and put into output names
  const char* helpLine;      // the line of the help screen
  const char* settingsText;  // its description in the settings file (code page 1251)
  OperationWork work;
  int parameter;                // as the work says; 0 where it takes none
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
