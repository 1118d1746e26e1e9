// The number "JPEG error #%d" carries: the message code of the condition in
// IJG release 6a numbering, whatever numbering the linked library uses.
#pragma once

namespace plorix {

// A file with more scans than a decode will read (see the codec's scan
// limit) fails with this code: one of our own, far above every libjpeg
// message code, so it cannot be mistaken for a library condition.
inline constexpr int kJpegErrorTooManyScans = 1000;

// Each scan of a multi-scan file is decoded over the whole frame, so a small
// file repeating one tiny scan can cost minutes. Sound encoders write about
// ten scans and custom scripts rarely a hundred; past this many a file is
// refused, by every decode and every lossless move alike, as TurboJPEG and
// djpeg -maxscans do.
inline constexpr int kMaxScans = 500;

// Maps a libjpeg-turbo (6b-numbered) message code to the 6a number of the
// same condition. Codes without a 6a counterpart come back unchanged.
int JpegErrorNumber(int libraryCode) noexcept;

}  // namespace plorix
