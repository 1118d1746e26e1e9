// The ten operation codes, in the order in which every test of a code is made
// (validation of the command line, dispatch of a batch).
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace plorix {

struct OperationInfo {
  const char* code;      // as the user types it and as the help screen shows it
  const char* upper;     // compared, recorded and put into output names
  const char* helpLine;  // the line of the help screen
};

inline constexpr std::size_t kOperationCount = 10;

const std::array<OperationInfo, kOperationCount>& Operations();

// True when `upper` equals the upper-case form of one of the ten codes.
// Every code is compared, in table order.
bool IsOperationCode(const std::string& upper);

}  // namespace plorix
