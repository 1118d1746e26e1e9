// The recorded transform of a bitmap: a base image (pixels still to be
// decoded, or a block of rows), seen through one of the eight orientations,
// then optionally sampled. Logical pixel (x, y) is oriented pixel
// (ox, oy) = (columns[x], rows[y]) (or (x, y) unsampled); the oriented pixel
// is base pixel (bx, by) with (u, v) = transpose ? (oy, ox) : (ox, oy),
// bx = flipX ? BW-1-u : u, by = flipY ? BH-1-v : v.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "pixels/frame_pool.h"
#include "pixels/row_source.h"

namespace plorix {

// Decoded rows laid out one after the other, shared by the recipes that read
// them and never written once made.
struct PixelBlock {
  PixelBuffer bits;
  std::size_t stride = 0;
};

struct Recipe {
  std::shared_ptr<const TRowSource> source;
  std::shared_ptr<const PixelBlock> block;
  FrameLender frames;  // where a whole decode of the source gets its frame
  int baseWidth = 0;
  int baseHeight = 0;
  bool transpose = false;
  bool flipX = false;
  bool flipY = false;
  bool sampled = false;
  std::vector<int> columns;
  std::vector<int> rows;

  bool Identity() const noexcept { return !transpose && !flipX && !flipY && !sampled; }

  // True when the logical rows come off the source in decoding order, so a
  // reader forms them a band at a time from the rows at hand and no frame of
  // the whole image is needed: pixels still to be decoded, no turn, no
  // vertical mirror, rows sampled top down (a mirror along the rows and a
  // sampling of columns are formed row by row). Otherwise the base image is
  // decoded into one frame first (Base).
  bool StreamsWithoutFrame() const;

  // Records a mirror of the logical image, horizontal or vertical.
  void Reflect(bool horizontal);
  // Records the exchange of the logical image's rows and columns.
  void Transpose();
  // Records a sampling of the logical image's columns and rows.
  void Sample(std::vector<int> columns, std::vector<int> rows);

  // The whole base image in a block of rows: the given block, or a decode of
  // the source into a frame of its own (3 bytes per pixel, no padding).
  std::shared_ptr<const PixelBlock> Base() const;
};

}  // namespace plorix
