// TBitmap: a device-independent bitmap of 24 bits (blue, green, red) or
// 8 bits per pixel with a colour table. Rows are top-down in one block, each
// padded with zero bytes to a multiple of 4 (the BMP row length), so a band
// of rows can be handed to libjpeg or to a file in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace plorix {

enum class TPixelFormat { pf8bit, pf24bit };

// One colour table entry in the byte order of a BMP file.
struct TColorEntry {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
  friend bool operator==(const TColorEntry&, const TColorEntry&) = default;
};

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(TBitmap&&) noexcept = default;
  TBitmap& operator=(TBitmap&&) noexcept = default;
  // Copies of pixel data are always explicit (Assign), never accidental.
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  bool Empty() const noexcept { return width_ == 0 || height_ == 0; }
  TPixelFormat PixelFormat() const noexcept { return format_; }
  int BitsPerPixel() const noexcept { return format_ == TPixelFormat::pf24bit ? 24 : 8; }

  // Bytes per row, padding included: a multiple of 4.
  std::size_t Stride() const noexcept { return stride_; }
  static std::size_t StrideFor(int width, TPixelFormat format) noexcept;

  // Sets width and height; the pixels become zero. Raises EOutOfMemory when
  // the block cannot be had. A zero width or height leaves no pixels.
  void SetSize(int width, int height);

  // 8 -> 24 bits converts every pixel to its colour table entry, exactly.
  // Asking for the format already held changes nothing. 24 -> 8 is not a
  // conversion this system makes: it re-forms an empty pixel block.
  void SetPixelFormat(TPixelFormat format);

  std::uint8_t* ScanLine(int row) noexcept { return bits_.get() + stride_ * static_cast<std::size_t>(row); }
  const std::uint8_t* ScanLine(int row) const noexcept {
    return bits_.get() + stride_ * static_cast<std::size_t>(row);
  }
  std::uint8_t* Bits() noexcept { return bits_.get(); }
  const std::uint8_t* Bits() const noexcept { return bits_.get(); }
  std::size_t ByteSize() const noexcept { return stride_ * static_cast<std::size_t>(height_); }

  // The colour table of an 8-bit bitmap (empty for 24 bits).
  const std::vector<TColorEntry>& Palette() const noexcept { return palette_; }
  void SetPalette(std::vector<TColorEntry> palette) { palette_ = std::move(palette); }

  // Deep copy of size, format, palette and pixels.
  void Assign(const TBitmap& other);
  // Takes over the other bitmap's content; the other is left empty.
  void Assign(TBitmap&& other) noexcept;

  // Drops pixels and palette; the format stays.
  void Clear() noexcept;

 private:
  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  std::size_t stride_ = 0;
  ZeroedBuffer bits_;
  std::vector<TColorEntry> palette_;
};

}  // namespace plorix
