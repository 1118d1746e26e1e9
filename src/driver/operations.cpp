#include "driver/operations.h"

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
  }};
  return table;
}

std::span<const OperationInfo, kOperationCount> Operations() { return AllOperations().first<kOperationCount>(); }

const OperationInfo* FindOperation(const std::string& upper) {
  const OperationInfo* found = nullptr;
  for (const OperationInfo& op : AllOperations())
    if (upper == op.upper && !found) found = &op;
  return found;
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
