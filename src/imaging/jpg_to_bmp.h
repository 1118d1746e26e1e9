// JPEG file to BMP file.
#pragma once

#include <memory>
#include <string>

#include "os/atomic_file.h"

namespace plorix {

class TJPEGImage;

// The BMP file of the loaded `image`'s decoded picture (turned as its decode
// turn says), written into an unnamed file in the folder of `target` and not
// named yet (the caller commits it). The pixel format is the one the decoder
// gives (24-bit colour, 8-bit with palette for grayscale). The header is
// decoded before the output file is made, so a file that is no JPEG leaves
// nothing behind; codec and writer errors pass through.
std::unique_ptr<AtomicFileWriter> BMPOutput(TJPEGImage& image, const std::string& target);

}  // namespace plorix
