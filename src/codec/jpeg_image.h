// TJPEGImage: one image held as compressed JPEG bytes and, once decoded, as a
// TBitmap; converts between the two through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codec/jpeg_decode.h"
#include "codec/jpeg_markers.h"
#include "os/atomic_file.h"
#include "pixels/bitmap.h"
#include "pixels/frame_pool.h"
#include "pixels/helper_threads.h"
#include "pixels/orientation.h"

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
  // Processors free for a helper thread while a file is encoded (null, the
  // default: none, and no thread is ever started). Must outlive its use.
  void SetHelperThreads(HelperThreads* helpers) noexcept;

  void SetCompressionQuality(int quality);
  bool ProgressiveEncoding() const noexcept;

  // Replaces the stored data by the file's content and drops the decoded
  // bitmap; reads the header (EJPEG on a bad one, EFOpenError "Cannot open
  // file %s" when the file cannot be opened). The content is the file up to
  // where a decode stops reading it, the end-of-image marker after the last
  // scan (JpegStreamEnd); bytes after it are not read.
  void LoadFromFile(const std::string& path);
  // The same from bytes already in memory.
  void LoadFromBytes(std::vector<std::uint8_t> bytes);

  // The loaded file's bytes as they stand (empty unless the object holds a
  // loaded file). Valid until the next load or assignment.
  std::span<const std::uint8_t> StoredBytes() const noexcept;
  // The start-of-scan markers the load's walk met in them (JpegStreamEnd).
  int StoredScans() const noexcept;
  // The size of the picture held: the loaded file's header, or the taken
  // bitmap's; 0 when there is none.
  int Width() const noexcept;
  int Height() const noexcept;

  // The next decode of the loaded file gives its picture turned by `turn`
  // (the default leaves it as stored). Every load sets it back.
  void SetDecodeTurn(const PictureTurn& turn) noexcept;
  // The next decode of the loaded file reduces the picture as `scale` says,
  // before the turn (sizes as stored). Every load sets it back to the whole
  // picture.
  void SetDecodeScale(const DecodeScale& scale) noexcept;

  // Decode into a bitmap: the target gets the decoded picture (decoding first
  // when none is held). Later changes of the target never reach this object.
  // The header, the decode settings and the memory check come at once; the
  // pixels of a colour file are decoded when they are first read (see
  // TBitmap), so a fault met only inside the image data is raised there.
  // Grayscale and four-component files are decoded at once.
  void AssignTo(TBitmap& target);

  // Take a bitmap: empties the stored data; the bitmap becomes the decoded
  // bitmap, its pixels moved rather than copied.
  void Assign(TBitmap&& source);

  // Writes the stored bytes into `writer`, or, when the object holds a taken
  // bitmap, encodes it straight into `writer` through a small buffer (no
  // whole encoded copy in memory), with `markers` written after the JFIF
  // header; stored bytes are written as they are. The object is left as it
  // was: a taken bitmap is encoded anew by every call. Names nothing: the
  // caller commits. A short write raises the writer's EWriteError, codec
  // faults EJPEG.
  void SaveTo(AtomicFileWriter& writer, std::span<const JpegMarker> markers);

  // The library's warning codes (ascending) met so far while decoding the
  // bytes of the last load, on whatever thread decoded them: a picture held
  // as "still to be decoded" meets them when it is encoded. Empty before any
  // load.
  std::vector<int> DecodeWarnings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plorix
