// Palette expansion: every index reads as its table entry, an index the
// table lacks reads as black, and sampled columns pick their own indices.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixels/palette.h"

namespace plorix {
namespace {

TEST(ColourTable, IndicesReadAsTheirEntriesAndMissingOnesAsBlack) {
  const ColourTable table({{10, 20, 30, 99}, {40, 50, 60, 99}});
  const std::uint8_t indices[] = {1, 0, 2, 255, 1};
  std::vector<std::uint8_t> bgr(3 * 5, 0xEE);
  table.Expand(indices, 5, bgr.data());
  EXPECT_EQ(bgr, (std::vector<std::uint8_t>{40, 50, 60, 10, 20, 30, 0, 0, 0, 0, 0, 0, 40, 50, 60}));

  std::vector<std::uint8_t> sampled(3 * 3, 0xEE);
  table.ExpandSampled(indices, {4, 4, 1}, sampled.data());
  EXPECT_EQ(sampled, (std::vector<std::uint8_t>{40, 50, 60, 40, 50, 60, 10, 20, 30}));
}

}  // namespace
}  // namespace plorix
