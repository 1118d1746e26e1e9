// References kept for the tests (see saved_files.h).
#include "support/models/saved_files.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "codec/bmp_writer.h"
#include "codec/jpeg_image.h"
#include "imaging/jpg_to_bmp.h"
#include "os/file_tests.h"

namespace plorix {

bool SaveBitmapToBMP(const TBitmap& bitmap, const std::string& path, OutputMode mode) {
  AtomicFileWriter writer(path);
  WriteBMP(bitmap, writer);
  return writer.Commit(mode);
}

namespace {

// The bytes `write` puts into a writer, committed under a name of the
// system's temporary folder, read back and removed. Nothing is named when
// `write` raises.
template <typename Write>
std::vector<std::uint8_t> WrittenBytes(const char* extension, Write write) {
  // One name per call, also across the threads and processes of a test run.
  static const std::string run = std::to_string(std::random_device{}());
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("plorix-saved-" + run + "-" + std::to_string(counter++) + extension);
  {
    AtomicFileWriter writer(path.string());
    write(writer);
    writer.Commit(OutputMode::Replace);
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> EncodeBMP(const TBitmap& bitmap) {
  return WrittenBytes(".bmp", [&](AtomicFileWriter& writer) { WriteBMP(bitmap, writer); });
}

std::unique_ptr<AtomicFileWriter> JPGToBMPOutput(const std::string& source, const std::string& target) {
  if (!NameTaken(source)) return nullptr;
  TJPEGImage jpeg;
  jpeg.LoadFromFile(source);
  return BMPOutput(jpeg, target);
}

bool JPGToBMP(const std::string& source, const std::string& target, OutputMode mode) {
  const std::unique_ptr<AtomicFileWriter> output = JPGToBMPOutput(source, target);
  return output && output->Commit(mode);
}

bool SaveToFile(TJPEGImage& image, const std::string& path, OutputMode mode) {
  AtomicFileWriter writer(path);
  image.SaveTo(writer, {});
  return writer.Commit(mode);
}

std::vector<std::uint8_t> SavedBytes(TJPEGImage& image) {
  return WrittenBytes(".jpg", [&](AtomicFileWriter& writer) { image.SaveTo(writer, {}); });
}

}  // namespace plorix
