// References kept for the tests, never part of the program: whole files
// written and named in one call. The program makes its outputs unnamed and
// names each at its turn (os/atomic_file.h); these give the tests the
// same bytes through the same public calls, with the name given at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/atomic_file.h"
#include "pixels/bitmap.h"

namespace plorix {

class TJPEGImage;

// The bitmap as a BMP file (codec/bmp_writer.h, WriteBMP), committed with
// `mode`. EFCreateError "Cannot create file %s" when it cannot be created,
// EWriteError "Stream write error" on a short write. With CreateNew, false
// when the name was taken meanwhile.
bool SaveBitmapToBMP(const TBitmap& bitmap, const std::string& path, OutputMode mode = OutputMode::Replace);

// The bytes WriteBMP gives for the bitmap (headers, table, pixel block), by
// way of a file in the system's temporary folder that is removed again.
// EWriteError as WriteBMP raises it.
std::vector<std::uint8_t> EncodeBMP(const TBitmap& bitmap);

// The BMP output of the JPEG file `source` (imaging/jpg_to_bmp.h,
// BMPOutput) with a JPEG object of its own, unnamed in the folder of
// `target`. Null, and nothing created, when no file exists at `source` (a
// folder does not count).
std::unique_ptr<AtomicFileWriter> JPGToBMPOutput(const std::string& source, const std::string& target);

// That output committed as `target` with `mode`. False when no file exists
// at `source`, and when `mode` is CreateNew and `target` was taken
// meanwhile.
bool JPGToBMP(const std::string& source, const std::string& target, OutputMode mode = OutputMode::Replace);

// What the image holds (TJPEGImage::SaveTo, no markers), committed as
// `path` with `mode`. With CreateNew, false when the name was taken
// meanwhile (nothing named); true otherwise.
bool SaveToFile(TJPEGImage& image, const std::string& path, OutputMode mode = OutputMode::Replace);

// The bytes TJPEGImage::SaveTo writes for the image without markers: a
// loaded file's bytes, or a taken bitmap encoded as the batch encodes it (a
// taken bitmap is encoded anew by every call). By way of a file in the
// system's temporary folder that is removed again; SaveTo's errors (EJPEG,
// EWriteError) pass through, and then no file is left.
std::vector<std::uint8_t> SavedBytes(TJPEGImage& image);

}  // namespace plorix
