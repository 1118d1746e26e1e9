#include "imaging/jpg_to_bmp.h"

#include "codec/bmp_writer.h"
#include "codec/jpeg_image.h"
#include "pixels/bitmap.h"
#include "platform/file_tests.h"

namespace plorix {

bool JPGToBMP(const std::string& source, const std::string& target, int quality, OutputMode mode, FramePool* pool) {
  if (!NameTaken(source)) return false;
  TJPEGImage jpeg;
  jpeg.SetFramePool(pool);
  jpeg.SetCompressionQuality(quality);
  // Loading and decoding come before the target is touched, so a file that
  // is no JPEG leaves no BMP behind.
  jpeg.LoadFromFile(source);
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  return SaveBitmapToBMP(bitmap, target, mode);
}

}  // namespace plorix
