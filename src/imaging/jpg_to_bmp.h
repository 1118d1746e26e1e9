// JPEG file to BMP file, with a JPEG object and a bitmap of its own.
#pragma once

#include <string>

#include "platform/atomic_file.h"

namespace plorix {

class FramePool;

// Writes the decoded image of `source` as a BMP file at `target`, in the
// pixel format the decoder gives (24-bit colour, 8-bit with palette for
// grayscale). `quality` is accepted and has no effect. False, and nothing
// created, when no file exists at `source` (a folder does not count); false
// too when `mode` is CreateNew and `target` was taken meanwhile. Codec and
// writer errors pass through, and no target file is left behind.
// `pool` (may be null) is handed to the decoder (TJPEGImage::SetFramePool).
bool JPGToBMP(const std::string& source, const std::string& target, int quality,
              OutputMode mode = OutputMode::Replace, FramePool* pool = nullptr);

}  // namespace plorix
