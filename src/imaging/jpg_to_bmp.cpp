/*
 * Decodes a loaded JPEG and writes it as BMP into an AtomicFileWriter, which the caller then owns,
 * still uncommitted.
 */
#include "imaging/jpg_to_bmp.h"

#include "codec/bmp_writer.h"
#include "codec/jpeg_image.h"
#include "pixels/bitmap.h"

namespace plorix {

std::unique_ptr<AtomicFileWriter> BMPOutput(TJPEGImage& image, const std::string& target) {
  TBitmap bitmap;
  image.AssignTo(bitmap);
  auto output = std::make_unique<AtomicFileWriter>(target);
  WriteBMP(bitmap, *output);
  return output;
}

}  // namespace plorix
