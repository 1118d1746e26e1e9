#include "codec/bitmap.h"

#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace plorix {

std::size_t TBitmap::StrideFor(int width, TPixelFormat format) noexcept {
  const std::size_t bits = static_cast<std::size_t>(width) * (format == TPixelFormat::pf24bit ? 24u : 8u);
  return ((bits + 31) / 32) * 4;
}

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw EBitmapError("Invalid bitmap size");
  const std::size_t stride = StrideFor(width, format_);
  const std::size_t bytes = CheckedImageBytes(stride, static_cast<std::size_t>(height));
  bits_ = bytes ? AllocateZeroed(bytes) : ZeroedBuffer();
  width_ = width;
  height_ = height;
  stride_ = stride;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  if (format_ == TPixelFormat::pf8bit && format == TPixelFormat::pf24bit) {
    TBitmap wide;
    wide.format_ = TPixelFormat::pf24bit;
    wide.SetSize(width_, height_);
    // Entries a pixel could name but the table lacks read as black.
    TColorEntry table[256] = {};
    for (std::size_t i = 0; i < palette_.size() && i < 256; ++i) table[i] = palette_[i];
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* src = ScanLine(y);
      std::uint8_t* dst = wide.ScanLine(y);
      for (int x = 0; x < width_; ++x, dst += 3) {
        const TColorEntry& c = table[src[x]];
        dst[0] = c.blue;
        dst[1] = c.green;
        dst[2] = c.red;
      }
    }
    Assign(std::move(wide));
    return;
  }
  format_ = format;
  palette_.clear();
  SetSize(width_, height_);
}

void TBitmap::Assign(const TBitmap& other) {
  if (&other == this) return;
  TBitmap copy;
  copy.format_ = other.format_;
  copy.SetSize(other.width_, other.height_);
  if (other.ByteSize()) std::memcpy(copy.bits_.get(), other.bits_.get(), other.ByteSize());
  copy.palette_ = other.palette_;
  Assign(std::move(copy));
}

void TBitmap::Assign(TBitmap&& other) noexcept {
  if (&other == this) return;
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  format_ = other.format_;
  stride_ = std::exchange(other.stride_, 0);
  bits_ = std::move(other.bits_);
  palette_ = std::move(other.palette_);
  other.palette_.clear();
}

void TBitmap::Clear() noexcept {
  width_ = height_ = 0;
  stride_ = 0;
  bits_.reset();
  palette_.clear();
}

}  // namespace plorix
