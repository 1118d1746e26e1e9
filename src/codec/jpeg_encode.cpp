#include "codec/jpeg_encode.h"

#include <algorithm>
#include <cstddef>
#include <exception>

#include "codec/jpeg_boundary.h"
#include "pixels/rows.h"

namespace plorix {
namespace {

// Into the unnamed output file. The writer raises on a short write; that
// error is kept and raised again once the library object is gone.
class WriterSink final : public JpegOutputSink {
 public:
  explicit WriterSink(AtomicFileWriter& writer) : writer_(writer) {}
  bool Put(const std::uint8_t* data, std::size_t size) noexcept override {
    try {
      writer_.Write(data, size);
      return true;
    } catch (...) {
      failure_ = std::current_exception();
      return false;
    }
  }

 private:
  AtomicFileWriter& writer_;
};

// Into a vector. A failure to grow is the library's own write error.
class VectorSink final : public JpegOutputSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  bool Put(const std::uint8_t* data, std::size_t size) noexcept override {
    try {
      out_.insert(out_.end(), data, data + size);
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
};

void Encode(const TBitmap& bitmap, int quality, bool progressive, JpegOutputSink& sink, HelperThreads* helpers,
            std::span<const JpegMarker> markers) {
  // The library takes three components only: an 8-bit bitmap goes through a
  // 24-bit work copy of its table colours.
  TBitmap work;
  const TBitmap* source = &bitmap;
  if (bitmap.PixelFormat() == TPixelFormat::pf8bit) {
    work.AssignAs24Bit(bitmap);
    source = &work;
  }

  JpegCompressor comp(sink);
  j_compress_ptr c = comp.get();
  c->image_width = static_cast<JDIMENSION>(source->Width());
  c->image_height = static_cast<JDIMENSION>(source->Height());
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  if (!GuardedSetParameters(c, quality, progressive)) comp.Fail();
  // The library only reads the rows it is given.
  TBitmapRows rows(*source, helpers);
  if (!GuardedStartCompress(c)) comp.Fail();
  for (const JpegMarker& marker : markers) {
    const std::size_t size = std::min(marker.payload.size(), kMaxMarkerPayload);
    if (!GuardedWriteMarker(c, marker.code, marker.payload.data(), static_cast<unsigned>(size))) comp.Fail();
  }
  while (rows.RowsLeft() > 0) {
    const int n = std::min(rows.RowsLeft(), TBitmapRows::kBandRows);
    const std::uint8_t* const* band = rows.Next(n);
    if (!GuardedWriteRows(c, const_cast<JSAMPROW*>(band), static_cast<JDIMENSION>(n))) comp.Fail();
  }
  if (!GuardedFinishCompress(c)) comp.Fail();
}

}  // namespace

void EncodeJpeg(const TBitmap& bitmap, int quality, bool progressive, AtomicFileWriter& writer, HelperThreads* helpers,
                std::span<const JpegMarker> markers) {
  WriterSink sink(writer);
  Encode(bitmap, quality, progressive, sink, helpers, markers);
}

std::vector<std::uint8_t> EncodeJpegToMemory(const TBitmap& bitmap, int quality, bool progressive,
                                             HelperThreads* helpers, std::span<const JpegMarker> markers) {
  std::vector<std::uint8_t> out;
  // Room for a typical result up front: the pages are only touched as the
  // encoder fills them, and the output is not copied again as it grows.
  out.reserve(std::max<std::size_t>(
      4096, static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height()) / 2));
  VectorSink sink(out);
  Encode(bitmap, quality, progressive, sink, helpers, markers);
  return out;
}

}  // namespace plorix
