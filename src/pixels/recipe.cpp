/*
 * Records mirrors, transpositions and samplings by changing flags and index lists, without moving
 * pixels. The flips follow the base image's axes and the index lists the logical ones, so each
 * call updates whichever applies. Base is where pixels are decoded, in one pass over the source.
 */
#include "pixels/recipe.h"

#include <algorithm>
#include <utility>

#include "os/memory.h"

namespace plorix {

void Recipe::Reflect(bool horizontal) {
  // Once sampled, reversing the picked indices is the mirror. Before that, a transposed image has
  // its logical x along base y, so a horizontal mirror toggles flipY.
  if (sampled) {
    std::vector<int>& indices = horizontal ? columns : rows;
    std::reverse(indices.begin(), indices.end());
  } else if (horizontal != transpose) {
    flipX = !flipX;
  } else {
    flipY = !flipY;
  }
}

void Recipe::Transpose() {
  transpose = !transpose;
  if (sampled) std::swap(columns, rows);
}

// Columns {0, 2, 4} sampled by {2, 0} become {4, 0}.
void Recipe::Sample(std::vector<int> newColumns, std::vector<int> newRows) {
  if (sampled) {
    // Sampling a sampled image picks among the indices already picked.
    for (int& c : newColumns) c = columns[static_cast<std::size_t>(c)];
    for (int& r : newRows) r = rows[static_cast<std::size_t>(r)];
  }
  columns = std::move(newColumns);
  rows = std::move(newRows);
  sampled = true;
}

bool Recipe::StreamsWithoutFrame() const {
  const bool rowsInOrder = !sampled || std::is_sorted(rows.begin(), rows.end());
  return !block && !transpose && !flipY && rowsInOrder;
}

std::shared_ptr<const PixelBlock> Recipe::Base() const {
  if (block) return block;
  auto decoded = std::make_shared<PixelBlock>();
  decoded->stride = 3 * static_cast<std::size_t>(baseWidth);
  decoded->bits = frames.Take(CheckedImageBytes(decoded->stride, static_cast<std::size_t>(baseHeight)));
  std::vector<std::uint8_t*> at(static_cast<std::size_t>(baseHeight));
  for (int y = 0; y < baseHeight; ++y)
    at[static_cast<std::size_t>(y)] = decoded->bits.data() + decoded->stride * static_cast<std::size_t>(y);
  std::unique_ptr<TRowReader> reader = source->Open();
  reader->Read(at.data(), baseHeight);
  reader->Finish();
  return decoded;
}

}  // namespace plorix
