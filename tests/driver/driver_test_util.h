// Helpers the driver's tests share: the sound photo most runs start from,
// the error report as the console shows it, and what the tests lean on.
#pragma once

#include <cstdlib>
#include <string>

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

// Half to even for a quotient of non-negative integers: a downscaled size.
inline int RoundedQuotient(int a, int n) {
  const int q = a / n, r = a % n;
  return 2 * r > n || (2 * r == n && q % 2 == 1) ? q + 1 : q;
}

// Whether strace can trace a child here (a sandbox may forbid it).
inline bool StraceWorks() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

}  // namespace plorix::drivertest
