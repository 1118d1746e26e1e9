// JPEG file to BMP file, with a JPEG object and a bitmap of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/atomic_file.h"

namespace plorix {

class FramePool;

// The BMP file of `source`'s decoded image, written into an unnamed file in
// the folder of `target` and not named yet (the caller commits it). The
// pixel format is the one the decoder gives (24-bit colour, 8-bit with
// palette for grayscale). Null, and nothing created, when no file exists at
// `source` (a folder does not count). Loading and decoding the header come before the output file is
// made, so a file that is no JPEG leaves nothing behind; codec and writer
// errors pass through. `pool` (may be null) is handed to the decoder
// (TJPEGImage::SetFramePool). With `upright`, the picture is first turned as
// the source's EXIF Orientation says a viewer shows it. `warnings` (may be
// null) receives the codes of the library's warnings that the decode met
// (TJPEGImage::DecodeWarnings), `notes` (may be null) the lines for people
// about its metadata.
std::unique_ptr<AtomicFileWriter> JPGToBMPOutput(const std::string& source, const std::string& target,
                                                 FramePool* pool = nullptr, bool upright = false,
                                                 std::vector<int>* warnings = nullptr,
                                                 std::vector<std::string>* notes = nullptr);

}  // namespace plorix
