#include "pixels/rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "pixels/band_pipeline.h"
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

// Four pixels (twelve bytes) reversed, as three little-endian words: the
// byte-by-byte swap took a fifth of a 24 MP horizontal flip.
struct FourPixels {
  std::uint32_t w[3];
};
inline FourPixels LoadFour(const std::uint8_t* p) {
  FourPixels f;
  std::memcpy(&f.w[0], p, 4);
  std::memcpy(&f.w[1], p + 4, 4);
  std::memcpy(&f.w[2], p + 8, 4);
  return f;
}
inline void StoreReversed(std::uint8_t* p, FourPixels f) {
  // bytes t0..t11 = pixels 0..3; written: t9 t10 t11 t6 | t7 t8 t3 t4 | t5 t0 t1 t2
  const std::uint32_t w0 = f.w[0], w1 = f.w[1], w2 = f.w[2];
  // Word by word: one 12-byte copy through a stack array stalled on store
  // forwarding.
  const std::uint32_t o0 = (w2 >> 8) | (((w1 >> 16) & 0xffu) << 24);
  const std::uint32_t o1 = (w1 >> 24) | ((w2 & 0xffu) << 8) | ((w0 >> 24) << 16) | ((w1 & 0xffu) << 24);
  const std::uint32_t o2 = ((w1 >> 8) & 0xffu) | (w0 << 8);
  std::memcpy(p, &o0, 4);
  std::memcpy(p + 4, &o1, 4);
  std::memcpy(p + 8, &o2, 4);
}
constexpr bool kWordMirror = std::endian::native == std::endian::little;

// to(x) = from(W-1-x)
void MirrorCopy(const std::uint8_t* from, std::uint8_t* to, int width) {
  const std::uint8_t* s = from + 3 * static_cast<std::size_t>(width);  // past the last pixel
  int x = 0;
  if constexpr (kWordMirror) {
    for (; x + 4 <= width; x += 4, to += 12) {
      s -= 12;
      StoreReversed(to, LoadFour(s));
    }
  }
  for (; x < width; ++x, to += 3) {
    s -= 3;
    CopyPixel(to, s);
  }
}

// row(x) <-> row(W-1-x)
void MirrorInPlace(std::uint8_t* row, int width) {
  std::uint8_t* a = row;
  std::uint8_t* b = row + 3 * static_cast<std::size_t>(width);  // past the last pixel
  if constexpr (kWordMirror) {
    // Four pixels from each end at a time while eight or more are left.
    for (int left = width; left >= 8; left -= 8, a += 12) {
      b -= 12;
      const FourPixels front = LoadFour(a);
      StoreReversed(a, LoadFour(b));
      StoreReversed(b, front);
    }
  }
  for (b -= 3; a < b; a += 3, b -= 3) {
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

  // Decoded rows made a band ahead on a helper thread. Last, so that it is
  // stopped before anything it reads from goes.
  std::unique_ptr<BandPipeline> pipeline;

  std::uint8_t* BandRow(int k) { return band.data() + pitch * static_cast<std::size_t>(k); }

  int Oriented(int index, bool column) const {
    if (!recipe->sampled) return index;
    return column ? recipe->columns[static_cast<std::size_t>(index)] : recipe->rows[static_cast<std::size_t>(index)];
  }
  int BaseX(int u) const { return recipe->flipX ? recipe->baseWidth - 1 - u : u; }
  int BaseY(int v) const { return recipe->flipY ? recipe->baseHeight - 1 - v : v; }
  const std::uint8_t* BaseRow(int by) const { return base->bits.data() + base->stride * static_cast<std::size_t>(by); }

  void Setup(HelperThreads* helpers) {
    const Recipe& r = *recipe;
    pitch = 3 * static_cast<std::size_t>(width);
    if (r.StreamsWithoutFrame()) {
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
    if (r.transpose) {
      sourceRow.resize(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) sourceRow[static_cast<std::size_t>(x)] = BaseRow(BaseY(Oriented(x, true)));
    } else if (!r.sampled) {
      columns = r.flipX ? Columns::Mirrored : Columns::Straight;
    } else {
      columns = Columns::Gathered;
      columnOffset.resize(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x)
        columnOffset[static_cast<std::size_t>(x)] = 3 * static_cast<std::size_t>(BaseX(Oriented(x, true)));
    }
    // Last, once everything a helper reads is set: the rows are formed in a
    // band of this reader's own, or in the pipeline's when a helper decodes
    // them.
    if (reader && helpers) StartPipeline(*helpers);
    if (!pipeline) band.resize(pitch * kBand);
  }

  // Logical row from a base row, formed in `to`; gives the row (the base row
  // itself when it may be read where it lies).
  const std::uint8_t* Form(const std::uint8_t* baseRow, std::uint8_t* to, bool mayPointIntoBase) {
    switch (columns) {
      case Columns::Straight:
        if (mayPointIntoBase) return baseRow;
        std::memcpy(to, baseRow, 3 * static_cast<std::size_t>(width));
        return to;
      case Columns::Mirrored:
        MirrorCopy(baseRow, to, width);
        return to;
      case Columns::Gathered: {
        std::uint8_t* pixel = to;
        for (std::size_t offset : columnOffset) {
          CopyPixel(pixel, baseRow + offset);
          pixel += 3;
        }
        return to;
      }
    }
    return to;
  }

  // Whole base rows decoded straight into a band, mirrored where they lie.
  bool MirrorsDecodedRows() const { return !recipe->sampled && columns == Columns::Mirrored; }
  void MirrorDecodedRows(std::uint8_t* const* rows, int n) {
    for (int k = 0; k < n; ++k) MirrorInPlace(rows[k], width);
  }

  // Logical rows first .. first+n-1 from the reader into rows[0..n-1]; after
  // the last row the reader reads on to the end of the file. Runs on the
  // helper thread when the rows come through a pipeline, which leaves a
  // mirror of whole decoded rows to the caller (`mirror` false): the decode
  // is the longer half, so the two threads come out about even.
  void FillFromReader(int first, int n, std::uint8_t* const* rows, bool mirror) {
    if (!recipe->sampled) {
      // Consecutive base rows: decoded straight into the band.
      reader->Read(rows, n);
      baseNext += n;
      if (mirror && MirrorsDecodedRows()) MirrorDecodedRows(rows, n);
    } else {
      for (int k = 0; k < n; ++k) {
        const int by = recipe->rows[static_cast<std::size_t>(first + k)];
        if (by != lastRead) {
          if (by > baseNext) reader->Skip(by - baseNext);
          std::uint8_t* row = line.data();
          reader->Read(&row, 1);
          baseNext = by + 1;
          lastRead = by;
        }
        Form(line.data(), rows[k], false);
      }
    }
    if (first + n == height) FinishReader();
  }

  void NextFromReader(int n) {
    std::uint8_t* rows[kBand] = {};
    for (int k = 0; k < n; ++k) rows[k] = BandRow(k);
    FillFromReader(next, n, rows, true);
    for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = rows[k];
  }

  void NextFromPipeline(int n) {
    int count = 0;
    std::uint8_t* const* rows = pipeline->Next(&count);
    // Asked for band by band, so every band is handed out whole.
    if (count != n) throw std::logic_error("rows asked for out of band order");
    if (MirrorsDecodedRows()) MirrorDecodedRows(rows, n);
    for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = rows[k];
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
      out[static_cast<std::size_t>(k)] = Form(BaseRow(by), BandRow(k), true);
    }
  }

  void StartPipeline(HelperThreads& helpers) {
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) < helpers.MinimumPixels()) return;
    HelperThreads::Lease lease = helpers.TryTake();
    if (!lease) return;
    try {
      pipeline = std::make_unique<BandPipeline>(
          height, kBand, pitch, [this](int first, int n, std::uint8_t* const* rows) { FillFromReader(first, n, rows, false); },
          std::move(lease));
    } catch (const std::system_error&) {
      // No thread to be had: the rows are decoded as they are asked for.
    } catch (const std::bad_alloc&) {
      // Nor the memory for its second band.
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

TBitmapRows::TBitmapRows(const TBitmap& bitmap, HelperThreads* helpers) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.width = bitmap.width_;
  m.height = bitmap.height_;
  m.recipe = bitmap.recipe_;
  if (m.recipe) {
    m.Setup(helpers);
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
  if (n == 0) return m.out.data();
  if (m.pipeline) {
    m.NextFromPipeline(n);
  } else if (!m.recipe) {
    for (int k = 0; k < n; ++k) m.out[static_cast<std::size_t>(k)] = m.laidOut + m.laidOutStride * static_cast<std::size_t>(m.next + k);
  } else if (m.reader) {
    m.NextFromReader(n);
  } else if (m.tiledTurn) {
    m.NextTurned(n);
  } else {
    m.NextFromBlock(n);
  }
  m.next += n;
  return m.out.data();
}

}  // namespace plorix
