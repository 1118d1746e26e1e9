// The number "JPEG error #%d" carries: the message code of the condition in
// IJG release 6a numbering, whatever numbering the linked library uses.
#pragma once

namespace plorix {

// A file with more scans than a decode will read (see the codec's scan
// limit) fails with this code: one of our own, far above every libjpeg
// message code, so it cannot be mistaken for a library condition.
inline constexpr int kJpegErrorTooManyScans = 1000;

// Maps a libjpeg-turbo (6b-numbered) message code to the 6a number of the
// same condition. Codes without a 6a counterpart come back unchanged.
int JpegErrorNumber(int libraryCode) noexcept;

}  // namespace plorix
