// Saving a TBitmap as a BMP file: 14-byte file header, 40-byte information
// header, 256-entry colour table for 8-bit bitmaps, rows bottom-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "pixels/bitmap.h"

namespace plorix {

// Writes the BMP file's bytes into `writer` without naming it (the caller
// commits). EWriteError on a short write.
void WriteBMP(const TBitmap& bitmap, AtomicFileWriter& writer);

}  // namespace plorix
