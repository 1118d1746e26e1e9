/*
 * Keeps an image either as rows in bits_ or as a recipe in recipe_, not both at once. Reflect,
 * Transpose and Sample first turn rows into a recipe and then record their change in it; LayOut
 * carries the recipe out and puts rows back. Width, height and stride describe the resulting image
 * throughout, while the recipe remembers the size of its base. Work that can fail is mostly done
 * in a temporary, which is then moved in.
 */
#include "pixels/bitmap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pixels/recipe.h"
#include "pixels/rows.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

// At 24 bits a row of 5 pixels has 15 bytes in a stride of 16, so one byte per row is cleared.
// Equal lengths leave nothing to do.
void ZeroPadding(std::uint8_t* bits, std::size_t stride, std::size_t rowBytes, int rows) {
  if (stride == rowBytes) return;
  for (int y = 0; y < rows; ++y)
    std::memset(bits + stride * static_cast<std::size_t>(y) + rowBytes, 0, stride - rowBytes);
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;
TBitmap::TBitmap(TBitmap&& other) noexcept { Assign(std::move(other)); }
TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  Assign(std::move(other));
  return *this;
}

// Rounds up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
// bytes. The width must not be negative, as the cast would make it huge; SetSize and SetSource
// check that first.
std::size_t TBitmap::StrideFor(int width, TPixelFormat format) noexcept {
  const std::size_t bits = static_cast<std::size_t>(width) * (format == TPixelFormat::pf24bit ? 24u : 8u);
  return ((bits + 31) / 32) * 4;
}

const std::uint8_t* TBitmap::ScanLine(int row) const noexcept {
  if (Deferred()) return nullptr;
  return bits_.data() + stride_ * static_cast<std::size_t>(row);
}

std::uint8_t* TBitmap::Bits() {
  LayOut();
  return bits_.data();
}

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw EBitmapError(BitmapFault::InvalidSize, "Invalid bitmap size");
  const std::size_t stride = StrideFor(width, format_);
  const std::size_t bytes = CheckedImageBytes(stride, static_cast<std::size_t>(height));
  // Size check and allocation come before any member changes, so a raise leaves the bitmap as it
  // was.
  bits_ = bytes ? PixelBuffer::Zeroed(bytes) : PixelBuffer();
  recipe_.reset();
  width_ = width;
  height_ = height;
  stride_ = stride;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  if (format_ == TPixelFormat::pf8bit && format == TPixelFormat::pf24bit) {
    TBitmap wide;
    wide.AssignAs24Bit(*this);
    Assign(std::move(wide));
    return;
  }
  // From 24 to 8 bits. The format is set first because SetSize measures the stride by it; SetSize
  // also drops a recipe and zeroes the pixels.
  format_ = format;
  palette_.clear();
  SetSize(width_, height_);
}

void TBitmap::AssignAs24Bit(const TBitmap& other) {
  if (other.format_ == TPixelFormat::pf24bit) {
    Assign(other);
    return;
  }
  // An 8-bit bitmap is never a recipe: its rows are laid out.
  TBitmap wide;
  wide.SetSize(other.width_, other.height_);
  const ColourTable table(other.palette_);
  for (int y = 0; y < other.height_; ++y) table.Expand(other.ScanLine(y), other.width_, wide.ScanLine(y));
  // `other` has been read to the end by now, so it may be this very bitmap.
  Assign(std::move(wide));
}

void TBitmap::Assign(const TBitmap& other) {
  if (&other == this) return;
  TBitmap copy;
  copy.format_ = other.format_;
  if (other.recipe_) {
    copy.width_ = other.width_;
    copy.height_ = other.height_;
    copy.stride_ = other.stride_;
    copy.recipe_ = other.recipe_;  // shared; whoever changes it first copies it
  } else {
    copy.SetSize(other.width_, other.height_);
    // An empty bitmap may have no block, and memcpy must not be given null even for zero bytes.
    if (other.ByteSize()) std::memcpy(copy.bits_.data(), other.bits_.data(), other.ByteSize());
  }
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
  recipe_ = std::move(other.recipe_);
  palette_ = std::move(other.palette_);
  // The standard promises no particular content for a moved-from vector, so it is emptied by hand.
  other.palette_.clear();
}

// ---- recipes ------------------------------------------------------------------

void TBitmap::SetSource(std::shared_ptr<const TRowSource> source, int width, int height, FrameLender frames) {
  if (width < 0 || height < 0) throw EBitmapError(BitmapFault::InvalidSize, "Invalid bitmap size");
  // Only records where the rows come from; LayOut opens the source and reads them.
  auto recipe = std::make_shared<Recipe>();
  recipe->source = std::move(source);
  recipe->frames = std::move(frames);
  recipe->baseWidth = width;
  recipe->baseHeight = height;
  format_ = TPixelFormat::pf24bit;
  palette_.clear();
  bits_.Reset();
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width, format_);
  recipe_ = std::move(recipe);
}

// Needs a recipe to be there, so callers run MakeRecipe first.
Recipe& TBitmap::EditRecipe() {
  if (recipe_.use_count() > 1) recipe_ = std::make_shared<Recipe>(*recipe_);
  return *recipe_;
}

void TBitmap::MakeRecipe() {
  if (recipe_) return;
  // Recipes read three bytes per pixel.
  SetPixelFormat(TPixelFormat::pf24bit);
  auto block = std::make_shared<PixelBlock>();
  // Read after the format change, which may alter it: 5 pixels take 8 bytes at 8 bits but 16 at
  // 24.
  block->stride = stride_;
  block->bits = std::move(bits_);
  auto recipe = std::make_shared<Recipe>();
  recipe->block = std::move(block);
  recipe->baseWidth = width_;
  recipe->baseHeight = height_;
  recipe_ = std::move(recipe);
}

void TBitmap::Reflect(bool horizontal) {
  if (Empty()) return;
  MakeRecipe();
  EditRecipe().Reflect(horizontal);
}

void TBitmap::Transpose() {
  if (Empty()) return;
  MakeRecipe();
  EditRecipe().Transpose();
  // The bitmap takes the turned size at once, though no pixel has moved: 640 x 480 becomes 480 x
  // 640, and the stride goes from 1920 to 1440.
  std::swap(width_, height_);
  stride_ = StrideFor(width_, format_);
}

void TBitmap::Sample(std::vector<int> columns, std::vector<int> rows) {
  MakeRecipe();
  // The sizes are taken before the vectors are moved away.
  const int width = static_cast<int>(columns.size());
  const int height = static_cast<int>(rows.size());
  EditRecipe().Sample(std::move(columns), std::move(rows));
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width_, format_);
  // An image without pixels keeps no recipe, so LayOut has nothing to follow.
  if (Empty()) {
    recipe_.reset();
    bits_.Reset();
  }
}

void TBitmap::LayOut() {
  if (!recipe_) return;
  // The reader's own share keeps the recipe alive until the rows are made.
  const std::shared_ptr<const Recipe> recipe = recipe_;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width_);
  PixelBuffer bits = recipe->frames.Take(ByteSize());
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height_));
  for (int y = 0; y < height_; ++y)
    rows[static_cast<std::size_t>(y)] = bits.data() + stride_ * static_cast<std::size_t>(y);
  if (recipe->source && recipe->Identity()) {
    // The plain decode: rows straight into their places.
    std::unique_ptr<TRowReader> reader = recipe->source->Open();
    reader->Read(rows.data(), height_);
    reader->Finish();
  } else if (recipe->transpose && !recipe->sampled) {
    // A turn of the whole image, by the tiled engine straight into place.
    const std::shared_ptr<const PixelBlock> base = recipe->Base();
    // The base goes in with its size before the turn, while height_ already counts the rows after
    // it.
    TurnRows({base->bits.data(), base->stride, recipe->baseWidth, recipe->baseHeight},
             {true, recipe->flipX, recipe->flipY}, 0, height_, rows.data());
  } else {
    // Whatever fits neither shortcut, such as a sampled image or MakeRecipe's own rows without a
    // turn, is copied in bands; the last band may be shorter.
    TBitmapRows reader(*this);
    for (int y = 0; y < height_;) {
      const int n = std::min(TBitmapRows::kBandRows, height_ - y);
      const std::uint8_t* const* band = reader.Next(n);
      for (int k = 0; k < n; ++k) std::memcpy(rows[static_cast<std::size_t>(y + k)], band[k], rowBytes);
      y += n;
    }
  }
  // Take does not promise cleared memory, so the padding is zeroed here.
  ZeroPadding(bits.data(), stride_, rowBytes, height_);
  // The switch comes last: if decoding raises above, the recipe is still in place.
  bits_ = std::move(bits);
  recipe_.reset();
}

}  // namespace plorix
