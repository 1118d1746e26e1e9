// What the codec's conditions mean, in plain words for the person at the
// console (standard error); the error report keeps its numbers.
#pragma once

#include <string>

namespace plorix {

// The cause of an EJPEG "JPEG error #N" (N as the report prints it), for
// example "not a JPEG file" or "cannot be decoded: it holds 12-bit samples".
std::string JpegErrorInWords(int reportedNumber);

// What a library warning (its message code) means for the output.
std::string JpegWarningInWords(int libraryCode);

}  // namespace plorix
