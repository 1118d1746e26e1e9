#include "codec/jpeg_errors.h"

namespace plorix {

// Against 6a, the later table inserted JERR_BAD_DCT_COEF (6) and
// JERR_BAD_HUFF_TABLE (8): JERR_BAD_DCTSIZE moved up by one and everything
// from JERR_BAD_IN_COLORSPACE on by two. It dropped 6a's "Bogus DHT counts"
// (28), the condition JERR_BAD_HUFF_TABLE now reports, so from 30 on the
// shift is one. Codes above 123 have no 6a counterpart.
int JpegErrorNumber(int libraryCode) noexcept {
  if (libraryCode >= 0 && libraryCode <= 5) return libraryCode;
  if (libraryCode == 7) return 6;
  if (libraryCode == 8) return 28;
  if (libraryCode >= 9 && libraryCode <= 29) return libraryCode - 2;
  if (libraryCode >= 30 && libraryCode <= 123) return libraryCode - 1;
  return libraryCode;
}

}  // namespace plorix
