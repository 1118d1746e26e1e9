// Encoding a TBitmap as a JPEG file: baseline or progressive at the given
// quality, 4:2:0, standard tables. Rows go to the library a band at a time,
// formed as they are needed from whatever the bitmap holds.
#pragma once

#include <cstdint>
#include <vector>

#include "pixels/bitmap.h"
#include "platform/atomic_file.h"

namespace plorix {

// Streams the encoded file into `writer` through a buffer of its own; no
// whole encoded copy is held. A failed write raises the writer's error
// (EWriteError) once the library is done; codec errors raise EJPEG.
void EncodeJpeg(const TBitmap& bitmap, int quality, bool progressive, AtomicFileWriter& writer);

// The encoded file in memory.
std::vector<std::uint8_t> EncodeJpegToMemory(const TBitmap& bitmap, int quality, bool progressive);

}  // namespace plorix
