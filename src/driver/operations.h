// The operation codes and everything the program says or does about each.
// The table is the only place that names them: validation of the command
// line, dispatch of a batch, the help screen, output names and the settings
// file's descriptions all read it, in table order. The ten listed operations
// come first: the help screen and the settings file show those and no other,
// so an operation added after them changes neither; the notes after the help
// screen name each addition.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "imaging/resample.h"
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
  // The picture is turned as its EXIF Orientation says before the transform,
  // whatever YesAutoOrient says.
  bool turnsUpright = false;
  // An addition's line among the notes after the help screen, which names
  // it since the help screen does not: what it makes, in a few words.
  const char* addition = nullptr;
  // The row of a code that carries a size (fit_1920, fit_1920x1080): found
  // only through ParseOperation, which gives the code typed with its box.
  bool sized = false;
  // The box a sized operation fits each picture within; 0 x 0 in the table.
  FitBox fit{};
};

// An operation as the command line gave it: a row of the table, or a sized
// row with the box its code carries, whose code and upper-case code (for
// the output's name) are its own ("fit_1920x1080", "FIT_1920X1080").
struct Operation : OperationInfo {
  explicit Operation(const OperationInfo& row);
  Operation(const OperationInfo& row, const FitBox& box);
  Operation(const Operation& other);
  Operation& operator=(const Operation& other);
  ~Operation() = default;

 private:
  void Point();
  std::string codeText_;
  std::string upperText_;
};

// The listed operations: the help screen's and the settings file's.
inline constexpr std::size_t kOperationCount = 10;
// Those and the additions after them.
inline constexpr std::size_t kAllOperationCount = 12;

// The listed operations, in table order.
std::span<const OperationInfo, kOperationCount> Operations();
// Every operation, the listed ones first.
std::span<const OperationInfo, kAllOperationCount> AllOperations();

// The operation whose upper-case code equals `upper`, or nullptr. Every code
// is compared, in table order, the additions included; a sized row is
// found by ParseOperation only.
const OperationInfo* FindOperation(const std::string& upper);

// The operation an upper-case code names: a row of the table, or a sized
// row with its box ("FIT_1920", "FIT_1920X1080": each side from 1 to
// kLargestFitSide, digits only). Nothing for any other code; for one that
// begins like a sized row's but whose size is malformed, `fault` (when
// given) says what is wrong with it.
std::optional<Operation> ParseOperation(const std::string& upper, std::string* fault = nullptr);

// Whether a run of the operation turns each picture upright first: by the
// operation's own nature or by YesAutoOrient.
inline bool AutoOrients(const OperationInfo& operation, const RunSettings& run) {
  return operation.turnsUpright || run.autoOrient;
}

// The settings file's [HELP_COMMAND_LINE] entries, in table order.
std::span<const HelpText> OperationHelpTexts();

}  // namespace plorix
