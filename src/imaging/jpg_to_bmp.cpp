#include "imaging/jpg_to_bmp.h"

#include "codec/bmp_writer.h"
#include "codec/jpeg_image.h"
#include "metadata/keep_metadata.h"
#include "os/file_tests.h"
#include "pixels/bitmap.h"

namespace plorix {

std::unique_ptr<AtomicFileWriter> JPGToBMPOutput(const std::string& source, const std::string& target, FramePool* pool,
                                                 bool upright, std::vector<int>* warnings,
                                                 std::vector<std::string>* notes) {
  if (!NameTaken(source)) return nullptr;
  TJPEGImage jpeg;
  jpeg.SetFramePool(pool);
  jpeg.LoadFromFile(source);
  if (upright)
    jpeg.SetDecodeTurn(PictureTurn::ToUpright(SourceOrientation(CarriedSegments(jpeg.StoredBytes()), source, notes)));
  TBitmap bitmap;
  jpeg.AssignTo(bitmap);
  auto output = std::make_unique<AtomicFileWriter>(target);
  WriteBMP(bitmap, *output);
  if (warnings) *warnings = jpeg.DecodeWarnings();
  return output;
}

}  // namespace plorix
