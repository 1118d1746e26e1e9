// Helpers the driver's tests share: the sound photo most runs start from,
// the error report as the console shows it, and what the tests lean on.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace plorix::drivertest {

// A sound colour photo.
inline test::Bytes Photo(int width, int height, unsigned seed = 1) {
  test::JpegOptions options;
  options.quality = 92;
  return test::EncodeJpeg(test::PhotoLike(width, height, seed), options);
}

// The report as the program writes it, its code location masked as
// test::MaskedReport masks it.
inline std::string Report(const std::string& className, const std::string& message) {
  return "Exception " + className + " in module plorix at XXXXXXXX.\n" + message + ".\r\n";
}

// What standard error says after every help screen, before the reason the
// arguments made no batch, for the settings file at `settingsPath`.
inline std::vector<std::string> HelpNoteLines(const std::string& settingsPath) {
  return {"plorix: the settings file is " + settingsPath,
          "plorix: keys you may add to its [SAVE] section:",
          "plorix:   YesKeepMetadata=1     outputs keep the camera's EXIF, GPS and colour profile",
          "plorix:   YesAutoOrient=1       photos are turned upright first, as viewers show them",
          "plorix:   YesKeepFileTime=1     outputs keep their photo's modification time",
          "plorix:   YesGoOnAfterError=1   a file that cannot be read or converted ends no batch",
          "plorix:   YesSmoothDownscale=1  div_2 to div_16 average the pixels they merge",
          "plorix:   YesLossless=1         flips and turns move the JPEG's blocks: no quality lost",
          "plorix: also the operation upright: each photo turned as its EXIF Orientation says, so that it shows "
          "upright without it",
          "plorix: rot_90 turns counter-clockwise; for a quarter turn clockwise use rot_270",
          "plorix: quote a mask with * or ? (plorix flip_horz '*.jpg'), or a shell expands it before plorix sees it"};
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What standard output holds: the batch's lines, then the closing lines or
// the error report (code location masked).
inline std::string Console(const std::vector<std::string>& fileLines, const std::string& report = "") {
  const std::string separator(32, '=');
  std::string out = separator + "\r\nStart\r\n";
  for (const std::string& line : fileLines) out += line + "\r\n";
  if (report.empty()) return out + "Finish\r\n" + separator + "\r\n";
  return out + report;
}

// Half to even for a quotient of non-negative integers: a downscaled size.
inline int RoundedQuotient(int a, int n) {
  const int q = a / n, r = a % n;
  return 2 * r > n || (2 * r == n && q % 2 == 1) ? q + 1 : q;
}

// Whether strace can trace a child here (a sandbox may forbid it).
inline bool StraceWorks() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

}  // namespace plorix::drivertest
