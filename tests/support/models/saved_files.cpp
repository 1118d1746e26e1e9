// References kept for the tests (see saved_files.h).
#include "support/models/saved_files.h"

#include <memory>

#include "codec/bmp_writer.h"
#include "codec/jpeg_image.h"
#include "imaging/jpg_to_bmp.h"

namespace plorix {

bool SaveBitmapToBMP(const TBitmap& bitmap, const std::string& path, OutputMode mode) {
  AtomicFileWriter writer(path);
  WriteBMP(bitmap, writer);
  return writer.Commit(mode);
}

bool JPGToBMP(const std::string& source, const std::string& target, OutputMode mode) {
  const std::unique_ptr<AtomicFileWriter> output = JPGToBMPOutput(source, target);
  return output && output->Commit(mode);
}

bool SaveToFile(TJPEGImage& image, const std::string& path, OutputMode mode) {
  AtomicFileWriter writer(path);
  image.SaveTo(writer);
  return writer.Commit(mode);
}

}  // namespace plorix
