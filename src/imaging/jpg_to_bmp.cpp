#include "imaging/jpg_to_bmp.h"

#include "codec/bmp_writer.h"
#include "codec/jpeg_image.h"
#include "os/file_tests.h"
#include "pixels/bitmap.h"

namespace plorix {

std::unique_ptr<AtomicFileWriter> BMPOutput(TJPEGImage& image, const std::string& target) {
  TBitmap bitmap;
  image.AssignTo(bitmap);
  auto output = std::make_unique<AtomicFileWriter>(target);
  WriteBMP(bitmap, *output);
  return output;
}

std::unique_ptr<AtomicFileWriter> JPGToBMPOutput(const std::string& source, const std::string& target,
                                                 FramePool* pool) {
  if (!NameTaken(source)) return nullptr;
  TJPEGImage jpeg;
  jpeg.SetFramePool(pool);
  jpeg.LoadFromFile(source);
  return BMPOutput(jpeg, target);
}

}  // namespace plorix
