// TBitmap: a device-independent bitmap of 24 bits (blue, green, red) or
// 8 bits per pixel with a colour table. Rows are top-down in one block, each
// padded to a multiple of 4 bytes (the BMP row length), so a band of rows can
// be handed to libjpeg or to a file in one piece. The padding bytes are zero
// after SetSize, and zero in every block the bitmap lays out itself; code that
// writes rows through ScanLine decides what its own padding holds, so writers
// of files pad with zero bytes of their own.
//
// A 24-bit bitmap may also hold its pixels as a recipe rather than as rows
// (pixels/recipe.h): pixels still to be decoded (SetSource), and a mirror,
// quarter turn or row-and-column sampling of them recorded instead of carried
// out (Reflect, Transpose, Sample). LayOut follows the recipe once and for all;
// TBitmapRows (pixels/rows.h) follows it a band at a time without laying out
// the whole image where that is not needed. Either way the pixels are exactly
// those the operations would have given carried out one by one.
//
// const means no change: the const accessors never decode, allocate, free or
// throw. Laying out is the explicit, non-const step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/frame_pool.h"
#include "pixels/palette.h"
#include "pixels/row_source.h"
#include "pixels/turn.h"

namespace plorix {

enum class TPixelFormat { pf8bit, pf24bit };

struct Recipe;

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

  // Follows the recipe, if any: afterwards the pixels are rows in memory.
  // Decodes (codec errors pass through) and may raise EOutOfMemory. Rows
  // being read by a TBitmapRows are not disturbed: it holds its own share of
  // the recipe.
  void LayOut();

  // Direct row access. The non-const forms lay the pixels out first. The
  // const forms require pixels laid out (!Deferred()) and give null
  // otherwise; they never change anything.
  std::uint8_t* ScanLine(int row) { return Bits() + stride_ * static_cast<std::size_t>(row); }
  const std::uint8_t* ScanLine(int row) const noexcept;
  std::uint8_t* Bits();
  const std::uint8_t* Bits() const noexcept { return Deferred() ? nullptr : bits_.data(); }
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

  // ---- pixels as a recipe (24 bits per pixel; an 8-bit bitmap is brought
  // to 24 bits first) -----------------------------------------------------
  // A 24-bit bitmap of width x height whose pixels are the rows of `source`;
  // whole frames the recipe needs later come from `frames`.
  void SetSource(std::shared_ptr<const TRowSource> source, int width, int height, FrameLender frames = {});
  // Records a mirror: horizontal T(x, y) = S(W-1-x, y), vertical
  // T(x, y) = S(x, H-1-y).
  void Reflect(bool horizontal);
  // Records T(x, y) = S(y, x); width and height change places.
  void Transpose();
  // Records T(x, y) = S(columns[x], rows[y]); the size becomes
  // columns.size() x rows.size(). Every index must lie inside the image.
  void Sample(std::vector<int> columns, std::vector<int> rows);
  // True while the pixels are held as a recipe.
  bool Deferred() const noexcept { return recipe_ != nullptr; }

 private:
  friend class TBitmapRows;

  // The recipe to change: a copy when a reader (or another bitmap) shares it.
  Recipe& EditRecipe();
  // Makes the bitmap a recipe over its own rows (24-bit), without copying.
  void MakeRecipe();

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::pf24bit;
  std::size_t stride_ = 0;
  PixelBuffer bits_;                // laid-out rows, when not a recipe
  std::shared_ptr<Recipe> recipe_;  // shared with copies and live readers
  std::vector<TColorEntry> palette_;
};

}  // namespace plorix
