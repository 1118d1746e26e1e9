/*
 * Packs a colour table into blue, green, red triples so that expanding a pixel is one lookup and
 * three byte copies.
 */
#include "pixels/palette.h"

namespace plorix {

ColourTable::ColourTable(const std::vector<TColorEntry>& palette) noexcept {
  // Entries past 256 are dropped, as an 8-bit index cannot name them.
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
    bgr_[3 * i] = palette[i].blue;
    bgr_[3 * i + 1] = palette[i].green;
    bgr_[3 * i + 2] = palette[i].red;
  }
}

void ColourTable::Expand(const std::uint8_t* indices, int count, std::uint8_t* bgr) const noexcept {
  for (int x = 0; x < count; ++x, bgr += 3) Put(indices[x], bgr);
}

void ColourTable::ExpandSampled(const std::uint8_t* indices, const std::vector<std::size_t>& columns,
                                std::uint8_t* bgr) const noexcept {
  for (std::size_t column : columns) {
    Put(indices[column], bgr);
    bgr += 3;
  }
}

}  // namespace plorix
