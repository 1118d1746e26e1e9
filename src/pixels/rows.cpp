#include "pixels/rows.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "pixels/bitmap.h"
#include "pixels/recipe.h"
#include "pixels/turn.h"

namespace plorix {
namespace {

constexpr int kBand = TBitmapRows::kBandRows;

inline void CopyPixel(std::uint8_t* to, const std::uint8_t* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// to(x) = from(W-1-x)
void MirrorCopy(const std::uint8_t* from, std::uint8_t* to, int width) {
  const std::uint8_t* s = from + 3 * static_cast<std::size_t>(width - 1);
  for (int x = 0; x < width; ++x, s -= 3, to += 3) CopyPixel(to, s);
}

// row(x) <-> row(W-1-x)
void MirrorInPlace(std::uint8_t* row, int width) {
  std::uint8_t* a = row;
  std::uint8_t* b = row + 3 * static_cast<std::size_t>(width - 1);
  for (; a < b; a += 3, b -= 3) {
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
  }
}

}  // namespace

struct TBitmapRows::Impl {
  // Laid-out rows of the bitmap, when it holds no recipe.
  const std::uint8_t* laidOut = nullptr;
  std::size_t laidOutStride = 0;

  std::shared_ptr<const Recipe> recipe;
  int width = 0;
  int height = 0;
  int next = 0;

  // Rows of the base image: a whole block, or a reader decoding them in
  // order.
  std::shared_ptr<const PixelBlock> base;
  std::unique_ptr<TRowReader> reader;
  int baseNext = 0;   // next base row the reader gives
  int lastRead = -1;  // base row held in `line`

  // How a logical row is formed from a base row (no transpose): straight,
  // mirrored, or gathered by byte offsets.
  enum class Columns { Straight, Mirrored, Gathered } columns = Columns::Straight;
  std::vector<std::size_t> columnOffset;       // per logical column (gathered)
  std::vector<const std::uint8_t*> sourceRow;  // per logical column (sampled turn)

  // A turn: whole tiles of kTurnTile rows formed at once, handed out a band
  // at a time.
  bool tiledTurn = false;
  Transposition how;
  int turnedFirst = 0;  // logical row of turned row 0
  int turnedCount = 0;

  std::size_t pitch = 0;           // bytes between rows of `band`
  std::vector<std::uint8_t> band;  // kBand logical rows, or kTurnTile turned ones
  std::vector<std::uint8_t> line;  // one base row
  std::vector<const std::uint8_t*> out;

  std::uint8_t* BandRow(int k) { return band.data() + pitch * static_cast<std::size_t>(k); }

  int Oriented(int index, bool column) const {
    if (!recipe->sampled) return index;
    return column ? recipe->columns[static_cast<std::size_t>(index)] : recipe->rows[static_cast<std::size_t>(index)];
  }
  int BaseX(int u) const { return recipe->flipX ? recipe->baseWidth - 1 - u : u; }
  int BaseY(int v) const { return recipe->flipY ? recipe->baseHeight - 1 - v : v; }
  const std::uint8_t* BaseRow(int by) const { return base->bits.data() + base->stride * static_cast<std::size_t>(by); }

  void Setup() {
    const Recipe& r = *recipe;
    pitch = 3 * static_cast<std::size_t>(width);
    const bool rowsInOrder = !r.sampled || std::is_sorted(r.rows.begin(), r.rows.end());
    if (!r.block && !r.transpose && !r.flipY && rowsInOrder) {
      reader = r.source->Open();
      line.resize(3 * static_cast<std::size_t>(r.baseWidth));
    } else {
      // Rows are needed out of decoding order: decode the base image once.
      base = r.Base();
    }
    if (r.transpose && !r.sampled) {
      // Logical row y is base column bx(y); logical column x is base row by(x).
      tiledTurn = true;
      how = {r.flipX, r.flipY};
      band.resize(pitch * kTurnTile);
      return;
    }
    band.resize(pitch * kBand);
    if (r.transpose) {
      sourceRow.resize(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) sourceRow[static_cast<std::size_t>(x)] = BaseRow(BaseY(Oriented(x, true)));
      return;
    }
    if (!r.sampled) {
      columns = r.flipX ? Columns::Mirrored : Columns::Straight;
      return;
    }
    columns = Columns::Gathered;
    columnOffset.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
      columnOffset[static_cast<std::size_t>(x)] = 3 * static_cast<std::size_t>(BaseX(Oriented(x, true)));
  }

  // Logical row from a base row into band row k; gives the row.
  const std::uint8_t* Form(const std::uint8_t* baseRow, int k, bool mayPointIntoBase) {
    switch (columns) {
      case Columns::Straight:
        if (mayPointIntoBase) return baseRow;
        std::memcpy(BandRow(k), baseRow, 3 * static_cast<std::size_t>(width));
        return BandRow(k);
      case Columns::Mirrored:
        MirrorCopy(baseRow, BandRow(k), width);
        return BandRow(k);
      case Columns::Gathered: {
        std::uint8_t* to = BandRow(k);
        for (std::size_t offset : columnOffset) {
          CopyPixel(to, baseRow + offset);
          to += 3;
        }
        return BandRow(k);
      }
    }
    return BandRow(k);
  }

  void NextFromReader(int n) {
    if (!recipe->sampled) {
      // Consecutive base rows: decoded straight into the band.
      std::uint8_t* rows[kBand] = {};
      for (int k = 0; k < n; ++k) rows[k] = BandRow(k);
      reader->Read(rows, n);
      baseNext += n;
      for (int k = 0; k < n; ++k) {
        if (columns == Columns::Mirrored) MirrorInPlace(rows[k], width);
        out[static_cast<std::size_t>(k)] = rows[k];
      }
      return;
    }
    for (int k = 0; k < n; ++k) {
      const int by = recipe->rows[static_cast<std::size_t>(next + k)];
      if (by != lastRead) {
        if (by > baseNext) reader->Skip(by - baseNext);
        std::uint8_t* row = line.data();
        reader->Read(&row, 1);
        baseNext = by + 1;
        lastRead = by;
      }
      out[static_cast<std::size_t>(k)] = Form(line.data(), k, false);
    }
  }

  void NextTurned(int n) {
    if (next + n > turnedFirst + turnedCount) {
      turnedFirst = next;
      turnedCount = std::min(kTurnTile, height - next);
      std::uint8_t* rows[kTurnTile] = {};
      for (int k = 0; k < turnedCount; ++k) rows[k] = BandRow(k);
      TurnRows({&base->bits, base->stride, recipe->baseWidth, recipe->baseHeight}, how, turnedFirst, turnedCount, rows);
    }
    for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = BandRow(next - turnedFirst + k);
  }

  void NextFromBlock(int n) {
    if (recipe->transpose) {
      // A sampled turn: each logical row gathers one pixel from every source
      // row chosen.
      std::size_t offset[kBand] = {};
      for (int k = 0; k < n; ++k) offset[k] = 3 * static_cast<std::size_t>(BaseX(Oriented(next + k, false)));
      for (int k = 0; k < n; ++k) {
        std::uint8_t* to = BandRow(k);
        for (int x = 0; x < width; ++x, to += 3) CopyPixel(to, sourceRow[static_cast<std::size_t>(x)] + offset[k]);
        out[static_cast<std::size_t>(k)] = BandRow(k);
      }
      return;
    }
    for (int k = 0; k < n; ++k) {
      const int by = BaseY(Oriented(next + k, false));
      out[static_cast<std::size_t>(k)] = Form(BaseRow(by), k, true);
    }
  }

  void FinishReader() {
    if (!reader) return;
    const int left = recipe->baseHeight - baseNext;
    if (left > 0) reader->Skip(left);
    reader->Finish();
    reader.reset();
  }
};

TBitmapRows::TBitmapRows(const TBitmap& bitmap) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.width = bitmap.width_;
  m.height = bitmap.height_;
  m.recipe = bitmap.recipe_;
  if (m.recipe) {
    m.Setup();
  } else {
    m.laidOut = bitmap.bits_.data();
    m.laidOutStride = bitmap.stride_;
  }
}

TBitmapRows::~TBitmapRows() = default;

int TBitmapRows::RowsLeft() const noexcept { return impl_->height - impl_->next; }

const std::uint8_t* const* TBitmapRows::Next(int count) {
  Impl& m = *impl_;
  const int n = std::max(0, std::min({count, kBand, m.height - m.next}));
  m.out.assign(static_cast<std::size_t>(std::max(n, 1)), nullptr);
  if (!m.recipe) {
    for (int k = 0; k < n; ++k) m.out[static_cast<std::size_t>(k)] = m.laidOut + m.laidOutStride * static_cast<std::size_t>(m.next + k);
  } else if (m.reader) {
    m.NextFromReader(n);
  } else if (m.tiledTurn) {
    m.NextTurned(n);
  } else {
    m.NextFromBlock(n);
  }
  m.next += n;
  if (m.next == m.height) m.FinishReader();
  return m.out.data();
}

}  // namespace plorix
