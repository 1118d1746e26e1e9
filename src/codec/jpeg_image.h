// TJPEGImage: one image held as compressed JPEG bytes and, once decoded, as a
// TBitmap; converts between the two through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pixels/bitmap.h"
#include "pixels/frame_pool.h"
#include "platform/atomic_file.h"

namespace plorix {

class TJPEGImage {
 public:
  TJPEGImage();
  ~TJPEGImage();
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Frames for whole decodes come from `pool`, and each file is checked
  // against its budget; without a pool (null, the default) blocks are the
  // decode's own and the budget is read at each check. The pool must outlive
  // this object's use of it.
  void SetFramePool(FramePool* pool) noexcept;

  void SetCompressionQuality(int quality);
  int CompressionQuality() const noexcept;
  bool ProgressiveEncoding() const noexcept;

  // Replaces the stored data by the file's whole content and drops the
  // decoded bitmap; reads the header (EJPEG on a bad one, EFOpenError
  // "Cannot open file %s" when the file cannot be opened).
  void LoadFromFile(const std::string& path);
  // The same from bytes already in memory.
  void LoadFromBytes(std::vector<std::uint8_t> bytes);

  // Decode into a bitmap: the target gets the decoded picture (decoding first
  // when none is held). Later changes of the target never reach this object.
  // The header, the decode settings and the memory check come at once; the
  // pixels of a colour file are decoded when they are first read (see
  // TBitmap), so a fault met only inside the image data is raised there.
  // Grayscale and four-component files are decoded at once.
  void AssignTo(TBitmap& target);

  // Take a bitmap: empties the stored data; the bitmap becomes the decoded
  // bitmap. The rvalue form moves the pixels instead of copying them.
  void Assign(const TBitmap& source);
  void Assign(TBitmap&& source);

  // Encodes into memory when there is no stored data, then writes the stored
  // bytes to `path` through AtomicFileWriter. With CreateNew, returns false
  // when the name was taken meanwhile (nothing written); true otherwise.
  bool SaveToFile(const std::string& path, OutputMode mode = OutputMode::Replace);

  // Encodes (when needed) and gives the stored bytes.
  const std::vector<std::uint8_t>& Data();
  bool HasData() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plorix
