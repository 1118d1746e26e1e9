// TBitmapRows: reads a bitmap's rows top first, a band at a time, following
// its recipe without laying out the whole image where the recipe allows (a
// mirror or a sampling of rows decoded one after the other needs only the rows
// at hand; a vertical mirror or a turn of pixels still to be decoded decodes
// them into one frame first, and a turn is formed by the tiled engine of
// pixels/turn.h).
#pragma once

#include <cstdint>
#include <memory>

namespace plorix {

class TBitmap;
class HelperThreads;

class TBitmapRows {
 public:
  // The reader holds its own share of a recipe, so the bitmap may be laid
  // out or changed meanwhile without disturbing it; rows already laid out are
  // read where they lie, and the bitmap must then stay unchanged while read.
  //
  // With `helpers`, rows still to be decoded in order (a mirror, a sampling)
  // of a large enough image are decoded a band ahead on a helper thread when
  // a processor is free; the caller must then ask for whole bands (kBandRows,
  // or the rows left). The rows, and where a fault in them is raised, are the
  // same either way.
  explicit TBitmapRows(const TBitmap& bitmap, HelperThreads* helpers = nullptr);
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
