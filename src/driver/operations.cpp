#include "driver/operations.h"

namespace plorix {

const std::array<OperationInfo, kOperationCount>& Operations() {
  static constexpr std::array<OperationInfo, kOperationCount> table{{
      {"to_BMP", "TO_BMP", "  to_BMP    - JPG -> BMP"},
      {"flip_horz", "FLIP_HORZ", "  flip_horz - original JPG flip horizontal"},
      {"flip_vert", "FLIP_VERT", "  flip_vert - original JPG flip vertical"},
      {"div_2", "DIV_2", "  div_2     - original size JPG /2"},
      {"div_4", "DIV_4", "  div_4     - original size JPG /4"},
      {"div_8", "DIV_8", "  div_8     - original size JPG /8"},
      {"div_16", "DIV_16", "  div_16    - original size JPG /16"},
      {"rot_90", "ROT_90", "  rot_90    - original JPG rotate to 90"},
      {"rot_180", "ROT_180", "  rot_180   - original JPG rotate to 180"},
      {"rot_270", "ROT_270", "  rot_270   - original JPG rotate to 270"},
  }};
  return table;
}

bool IsOperationCode(const std::string& upper) {
  bool match = false;
  for (const OperationInfo& op : Operations()) match |= upper == op.upper;
  return match;
}

}  // namespace plorix
