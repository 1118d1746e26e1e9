// TBitmap: a device-independent bitmap of 24 bits (blue, green, red) or
// 8 bits per pixel with a colour table. Rows are top-down in one block, each
// padded to a multiple of 4 bytes (the BMP row length), so a band of rows can
// be handed to libjpeg or to a file in one piece. The padding bytes are zero
// after SetSize, and zero in every block the bitmap lays out itself; code that
// writes rows through ScanLine decides what its own padding holds, so writers
// of files pad with zero bytes of their own.
//
// A 24-bit bitmap may also hold its pixels as a recipe rather than as rows:
// pixels still to be decoded (SetSource), and a mirror, quarter turn or
// row-and-column sampling of them that has been recorded instead of carried
// out (Reflect, Transpose, Sample). The recipe is followed when the pixels are
// first asked for directly (ScanLine, Bits), or a band at a time, without ever
// laying out the whole image where that is not needed, by TBitmapRows (the
// JPEG encoder and the BMP writer read bitmaps that way). Either way the
// pixels are exactly those the operations would have given carried out one by
// one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// One pass over the rows of a 24-bit image held elsewhere (a JPEG decoder),
// top row first. Rows receive three bytes per pixel and nothing beyond.
class TRowReader {
 public:
  virtual ~TRowReader() = default;
  // The next `count` rows into rows[0] .. rows[count-1].
  virtual void Read(std::uint8_t* const* rows, int count) = 0;
  // Passes over the next `count` rows; the rows read after them are the same
  // bytes as without skipping.
  virtual void Skip(int count) = 0;
  // After the last row has been read or skipped (rows left are passed over
  // first): reads the rest of the file, so that a damaged end fails here
  // exactly as it fails a whole decode.
  virtual void Finish() = 0;
};

// Where the pixels of a bitmap still to be decoded come from. Immutable:
// every pass gives the same rows, so bitmaps may share one source.
class TRowSource {
 public:
  virtual ~TRowSource() = default;
  virtual std::unique_ptr<TRowReader> Open() const = 0;
};

class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(TBitmap&&) noexcept;
  TBitmap& operator=(TBitmap&&) noexcept;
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

  // Sets width and height; the pixels (padding included) become zero. Raises
  // EOutOfMemory when the block cannot be had. A zero width or height leaves
  // no pixels.
  void SetSize(int width, int height);

  // 8 -> 24 bits converts every pixel to its colour table entry, exactly.
  // Asking for the format already held changes nothing. 24 -> 8 is not a
  // conversion this system makes: it re-forms an empty pixel block.
  void SetPixelFormat(TPixelFormat format);

  // Direct row access. Lays out the pixels first when the bitmap holds them
  // as a recipe, which decodes (codec errors pass through) and may raise
  // EOutOfMemory.
  std::uint8_t* ScanLine(int row) { return Rows() + stride_ * static_cast<std::size_t>(row); }
  const std::uint8_t* ScanLine(int row) const { return Rows() + stride_ * static_cast<std::size_t>(row); }
  std::uint8_t* Bits() { return Rows(); }
  const std::uint8_t* Bits() const { return Rows(); }
  std::size_t ByteSize() const noexcept { return stride_ * static_cast<std::size_t>(height_); }

  // The colour table of an 8-bit bitmap (empty for 24 bits).
  const std::vector<TColorEntry>& Palette() const noexcept { return palette_; }
  void SetPalette(std::vector<TColorEntry> palette) { palette_ = std::move(palette); }

  // Deep copy of size, format, palette and pixels (pixels held as a recipe
  // are shared, as they never change).
  void Assign(const TBitmap& other);
  // Takes over the other bitmap's content; the other is left empty.
  void Assign(TBitmap&& other) noexcept;
  // A 24-bit copy of `other`: an 8-bit bitmap's pixels become the blue,
  // green and red of their colour table entries, exactly.
  void AssignAs24Bit(const TBitmap& other);

  // Drops pixels and palette; the format stays.
  void Clear() noexcept;

  // ---- pixels as a recipe (24 bits per pixel; an 8-bit bitmap is brought
  // to 24 bits first) -----------------------------------------------------
  // A 24-bit bitmap of width x height whose pixels are the rows of `source`.
  void SetSource(std::shared_ptr<const TRowSource> source, int width, int height);
  // Records a mirror: horizontal T(x, y) = S(W-1-x, y), vertical
  // T(x, y) = S(x, H-1-y).
  void Reflect(bool horizontal);
  // Records T(x, y) = S(y, x); width and height change places.
  void Transpose();
  // Records T(x, y) = S(columns[x], rows[y]); the size becomes
  // columns.size() x rows.size(). Every index must lie inside the image.
  void Sample(std::vector<int> columns, std::vector<int> rows);
  // True while the pixels are held as a recipe.
  bool Deferred() const noexcept { return view_ != nullptr; }

 private:
  friend class TBitmapRows;
  struct View;

  std::uint8_t* Rows() const {
    if (view_) LayOut();
    return bits_.get();
  }
  void LayOut() const;
  // Makes the bitmap a recipe over its own rows (24-bit), without copying.
  void MakeView();

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  std::size_t stride_ = 0;
  // Laying out a recipe changes how the pixels are held, not what they are,
  // so it is allowed on a const bitmap.
  mutable ZeroedBuffer bits_;
  mutable std::unique_ptr<View> view_;
  std::vector<TColorEntry> palette_;
};

// Reads a bitmap's rows top first, a band at a time, following a recipe
// without laying out the whole image where the recipe allows (a mirror or a
// sampling of rows decoded one after the other needs only the rows at hand;
// a vertical mirror or a turn of pixels still to be decoded decodes them into
// one block first). The bitmap must stay unchanged while it is read.
class TBitmapRows {
 public:
  explicit TBitmapRows(const TBitmap& bitmap);
  ~TBitmapRows();
  TBitmapRows(const TBitmapRows&) = delete;
  TBitmapRows& operator=(const TBitmapRows&) = delete;

  static constexpr int kBandRows = 16;

  // Pointers to the next min(count, kBandRows, RowsLeft()) rows: Width()
  // pixels each, padding unspecified; valid until the next call. Codec errors
  // of pixels still to be decoded pass through.
  const std::uint8_t* const* Next(int count);
  int RowsLeft() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plorix
