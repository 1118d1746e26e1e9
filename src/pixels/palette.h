// Palette expansion, written once: the pixels of an 8-bit bitmap read through
// its colour table as blue, green, red.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plorix {

// One colour table entry in the byte order of a BMP file.
struct TColorEntry {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
  std::uint8_t reserved = 0;
  friend bool operator==(const TColorEntry&, const TColorEntry&) = default;
};

class ColourTable {
 public:
  // Entries a pixel could name but the table lacks read as black.
  explicit ColourTable(const std::vector<TColorEntry>& palette) noexcept;

  // bgr gets 3 * count bytes: the colours of indices[0 .. count-1].
  void Expand(const std::uint8_t* indices, int count, std::uint8_t* bgr) const noexcept;
  // bgr gets 3 * columns.size() bytes: the colours of indices[columns[i]].
  void ExpandSampled(const std::uint8_t* indices, const std::vector<std::size_t>& columns,
                     std::uint8_t* bgr) const noexcept;

 private:
  void Put(std::uint8_t index, std::uint8_t* bgr) const noexcept {
    const std::uint8_t* c = &bgr_[3 * std::size_t{index}];
    bgr[0] = c[0];
    bgr[1] = c[1];
    bgr[2] = c[2];
  }
  std::array<std::uint8_t, 256 * 3> bgr_{};
};

}  // namespace plorix
