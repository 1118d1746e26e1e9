// Encoding a TBitmap as a JPEG file: baseline or progressive at the given
// quality, 4:2:0, standard tables. Rows go to the library a band at a time,
// formed as they are needed from whatever the bitmap holds.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/jpeg_markers.h"
#include "os/atomic_file.h"
#include "pixels/bitmap.h"
#include "pixels/helper_threads.h"

namespace plorix {

// Streams the encoded file into `writer` through a buffer of its own; no
// whole encoded copy is held. A failed write raises the writer's error
// (EWriteError) once the library is done; codec errors raise EJPEG.
// With `helpers`, pixels still to be decoded may be decoded on a helper
// thread while the encoder works (same bytes).
// `markers` are written in order after the file's own JFIF header.
void EncodeJpeg(const TBitmap& bitmap, int quality, bool progressive, AtomicFileWriter& writer,
                HelperThreads* helpers = nullptr, std::span<const JpegMarker> markers = {});

// The encoded file in memory (`helpers` as for EncodeJpeg).
std::vector<std::uint8_t> EncodeJpegToMemory(const TBitmap& bitmap, int quality, bool progressive,
                                             HelperThreads* helpers = nullptr,
                                             std::span<const JpegMarker> markers = {});

}  // namespace plorix
