#include "driver/operations.h"

#include <algorithm>
#include <string_view>

namespace plorix {
namespace {

constexpr Transform Turn(PictureTurn turn) { return {turn, 1}; }
constexpr Transform Divide(int divisor) { return {PictureTurn(), divisor}; }

}  // namespace

std::span<const OperationInfo, kAllOperationCount> AllOperations() {
  // The descriptions for the settings file are in code page 1251, as every
  // text of the program; the comments give them in plain letters.
  static constexpr std::array<OperationInfo, kAllOperationCount> table{{
      {"to_BMP", "TO_BMP", "  to_BMP    - JPG -> BMP", "JPG -> BMP", OperationOutput::Bmp, Transform(), ".bmp"},
      // original JPG flip horizontal (зеркальное отображение по горизонтали)
      {"flip_horz", "FLIP_HORZ", "  flip_horz - original JPG flip horizontal",
       "original JPG flip horizontal (\xE7\xE5\xF0\xEA\xE0\xEB\xFC\xED\xEE\xE5 "
       "\xEE\xF2\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xE5 \xEF\xEE "
       "\xE3\xEE\xF0\xE8\xE7\xEE\xED\xF2\xE0\xEB\xE8)",
       OperationOutput::Jpeg, Turn(PictureTurn::MirrorLeftRight()), nullptr},
      // original JPG flip vertical (зеркальное отображение по вертикали)
      {"flip_vert", "FLIP_VERT", "  flip_vert - original JPG flip vertical",
       "original JPG flip vertical (\xE7\xE5\xF0\xEA\xE0\xEB\xFC\xED\xEE\xE5 "
       "\xEE\xF2\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xE5 \xEF\xEE "
       "\xE2\xE5\xF0\xF2\xE8\xEA\xE0\xEB\xE8)",
       OperationOutput::Jpeg, Turn(PictureTurn::MirrorTopBottom()), nullptr},
      // original size JPG /2 (размеры изображения делятся на 2)
      {"div_2", "DIV_2", "  div_2     - original size JPG /2",
       "original size JPG /2 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
       "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 2)",
       OperationOutput::Jpeg, Divide(2), nullptr},
      // original size JPG /4 (размеры изображения делятся на 4)
      {"div_4", "DIV_4", "  div_4     - original size JPG /4",
       "original size JPG /4 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
       "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 4)",
       OperationOutput::Jpeg, Divide(4), nullptr},
      // original size JPG /8 (размеры изображения делятся на 8)
      {"div_8", "DIV_8", "  div_8     - original size JPG /8",
       "original size JPG /8 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
       "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 8)",
       OperationOutput::Jpeg, Divide(8), nullptr},
      // original size JPG /16 (размеры изображения делятся на 16)
      {"div_16", "DIV_16", "  div_16    - original size JPG /16",
       "original size JPG /16 (\xF0\xE0\xE7\xEC\xE5\xF0\xFB "
       "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xE4\xE5\xEB\xFF\xF2\xF1\xFF \xED\xE0 16)",
       OperationOutput::Jpeg, Divide(16), nullptr},
      // original JPG rotate to 90 (поворот изображения на 90 градусов)
      {"rot_90", "ROT_90", "  rot_90    - original JPG rotate to 90",
       "original JPG rotate to 90 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 "
       "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xED\xE0 90 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)",
       OperationOutput::Jpeg, Turn(PictureTurn::QuarterCounterClockwise()), nullptr},
      // original JPG rotate to 180 (поворот изображения на 180 градусов)
      {"rot_180", "ROT_180", "  rot_180   - original JPG rotate to 180",
       "original JPG rotate to 180 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 "
       "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xED\xE0 180 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)",
       OperationOutput::Jpeg, Turn(PictureTurn::Half()), nullptr},
      // original JPG rotate to 270 (поворот изображения на 270 градусов)
      {"rot_270", "ROT_270", "  rot_270   - original JPG rotate to 270",
       "original JPG rotate to 270 (\xEF\xEE\xE2\xEE\xF0\xEE\xF2 "
       "\xE8\xE7\xEE\xE1\xF0\xE0\xE6\xE5\xED\xE8\xFF \xED\xE0 270 \xE3\xF0\xE0\xE4\xF3\xF1\xEE\xE2)",
       OperationOutput::Jpeg, Turn(PictureTurn::QuarterClockwise()), nullptr},
      // The additions: named in no help text of the program's own.
      // The photo turned as its EXIF Orientation says, so that it shows
      // upright without the tag.
      {"upright", "UPRIGHT", "", "", OperationOutput::Jpeg, Transform(), nullptr, true,
       "each photo turned as its EXIF Orientation says, so that it shows upright without it"},
      // Each photo scaled down to fit a box (fit_1920x1080) or a longest
      // side (fit_1920), never enlarged.
      {"fit_<N>", "FIT_", "", "", OperationOutput::Jpeg, Transform(), nullptr, false,
       "each photo scaled down so that its longer side is N pixels (fit_<W>x<H>: to fit W x H), never enlarged", true},
  }};
  return table;
}

std::span<const OperationInfo, kOperationCount> Operations() { return AllOperations().first<kOperationCount>(); }

const OperationInfo* FindOperation(const std::string& upper) {
  const OperationInfo* found = nullptr;
  for (const OperationInfo& op : AllOperations())
    if (!op.sized && upper == op.upper && !found) found = &op;
  return found;
}

namespace {

// A side of a box, `what` it is called: digits only, 1 to kLargestFitSide.
// Empty when it is one, else what is wrong with it.
std::string SideFault(std::string_view digits, const char* what, int* side) {
  if (digits.empty()) return std::string(what) + " is missing";
  if (digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(what) + " is not a whole number of pixels";
  const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  if (significant.empty()) return std::string(what) + " is 0 pixels";
  if (significant.size() > 5 || std::stoi(std::string(significant)) > kLargestFitSide)
    return std::string(what) + " is larger than a JPEG can be (" + std::to_string(kLargestFitSide) + " pixels)";
  *side = std::stoi(std::string(significant));
  return {};
}

}  // namespace

std::optional<Operation> ParseOperation(const std::string& upper, std::string* fault) {
  if (const OperationInfo* row = FindOperation(upper)) return Operation(*row);
  for (const OperationInfo& op : AllOperations()) {
    if (!op.sized || !upper.starts_with(op.upper)) continue;
    const std::string_view size = std::string_view(upper).substr(std::string_view(op.upper).size());
    const std::size_t x = size.find('X');
    FitBox box;
    std::string why;
    if (x == std::string_view::npos) {
      why = SideFault(size, "the size after fit_", &box.width);
      box.height = box.width;
      box.oneNumber = true;
    } else {
      why = SideFault(size.substr(0, x), "the width before the x", &box.width);
      if (why.empty()) why = SideFault(size.substr(x + 1), "the height after the x", &box.height);
    }
    if (why.empty()) return Operation(op, box);
    if (fault) *fault = why;
    return std::nullopt;
  }
  return std::nullopt;
}

Operation::Operation(const OperationInfo& row) : OperationInfo(row), codeText_(row.code), upperText_(row.upper) {
  Point();
}

Operation::Operation(const OperationInfo& row, const FitBox& box) : OperationInfo(row) {
  fit = box;
  // Named as typed, the size in its plainest form: fit_01920 is fit_1920.
  // Appended, not concatenated from a literal: GCC 12 at -O3 sees a false
  // -Wrestrict in operator+ of a literal and a temporary string.
  std::string size = std::to_string(box.width);
  if (!box.oneNumber) {
    size += 'x';
    size += std::to_string(box.height);
  }
  upperText_ = std::string(row.upper) + size;
  for (char& c : upperText_) c = c == 'x' ? 'X' : c;
  codeText_ = std::string(row.upper) + size;
  for (char& c : codeText_) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  Point();
}

Operation::Operation(const Operation& other)
    : OperationInfo(other), codeText_(other.codeText_), upperText_(other.upperText_) {
  Point();
}

Operation& Operation::operator=(const Operation& other) {
  OperationInfo::operator=(other);
  codeText_ = other.codeText_;
  upperText_ = other.upperText_;
  Point();
  return *this;
}

void Operation::Point() {
  code = codeText_.c_str();
  upper = upperText_.c_str();
}

std::span<const HelpText> OperationHelpTexts() {
  static const std::array<HelpText, kOperationCount> texts = [] {
    std::array<HelpText, kOperationCount> t{};
    for (std::size_t i = 0; i < kOperationCount; ++i) t[i] = {Operations()[i].code, Operations()[i].settingsText};
    return t;
  }();
  return texts;
}

}  // namespace plorix
