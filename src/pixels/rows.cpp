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

// One way of forming the logical rows, chosen once per reader: asked once per
// band, so the virtual call costs nothing next to the pixels.
class RowWay {
 public:
  virtual ~RowWay() = default;
  // Logical rows first .. first+n-1 (1 <= n <= kBand, asked top down) into
  // out[0..n-1].
  virtual void Next(int first, int n, const std::uint8_t** out) = 0;
};

// Rows laid out in the bitmap, read where they lie.
class LaidOutRows final : public RowWay {
 public:
  LaidOutRows(const std::uint8_t* bits, std::size_t stride) : bits_(bits), stride_(stride) {}
  void Next(int first, int n, const std::uint8_t** out) override {
    for (int k = 0; k < n; ++k) out[k] = bits_ + stride_ * static_cast<std::size_t>(first + k);
  }

 private:
  const std::uint8_t* bits_;
  std::size_t stride_;
};

// The reader of pixels still to be decoded and its place in the file: base
// rows read in order, sampled rows formed from them. Whoever holds it reads
// from it: the caller's thread (DecodedRows), or the helper thread alone while
// a pipeline runs (PipelinedRows hands it over to the pipeline whole).
class RowDecoder {
 public:
  RowDecoder(std::shared_ptr<const Recipe> recipe, int width, int height)
      : recipe_(std::move(recipe)), height_(height), reader_(recipe_->source->Open()) {
    const Recipe& r = *recipe_;
    line_.resize(3 * static_cast<std::size_t>(r.baseWidth));
    if (r.sampled) {
      columnOffset_.resize(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x) {
        const int u = r.columns[static_cast<std::size_t>(x)];
        columnOffset_[static_cast<std::size_t>(x)] = 3 * static_cast<std::size_t>(r.flipX ? r.baseWidth - 1 - u : u);
      }
    }
  }

  // Whole base rows are decoded straight into the band and left for the
  // holder to mirror where they lie (the decode is the longer half, so with
  // a pipeline the two threads come out about even).
  static bool LeavesMirror(const Recipe& r) noexcept { return !r.sampled && r.flipX; }

  // Logical rows first .. first+n-1 into rows[0..n-1]; after the last row the
  // reader reads on to the end of the file.
  void Fill(int first, int n, std::uint8_t* const* rows) {
    if (!recipe_->sampled) {
      // Consecutive base rows: decoded straight into the band.
      reader_->Read(rows, n);
      baseNext_ += n;
    } else {
      for (int k = 0; k < n; ++k) {
        const int by = recipe_->rows[static_cast<std::size_t>(first + k)];
        if (by != lastRead_) {
          if (by > baseNext_) reader_->Skip(by - baseNext_);
          std::uint8_t* row = line_.data();
          reader_->Read(&row, 1);
          baseNext_ = by + 1;
          lastRead_ = by;
        }
        std::uint8_t* pixel = rows[k];
        for (std::size_t offset : columnOffset_) {
          CopyPixel(pixel, line_.data() + offset);
          pixel += 3;
        }
      }
    }
    if (first + n == height_) Finish();
  }

 private:
  void Finish() {
    if (!reader_) return;
    const int left = recipe_->baseHeight - baseNext_;
    if (left > 0) reader_->Skip(left);
    reader_->Finish();
    reader_.reset();
  }

  const std::shared_ptr<const Recipe> recipe_;
  const int height_;
  std::unique_ptr<TRowReader> reader_;     // reset once the file is read to its end
  int baseNext_ = 0;                       // next base row the reader gives
  int lastRead_ = -1;                      // base row held in line_
  std::vector<std::uint8_t> line_;         // one base row (sampled rows)
  std::vector<std::size_t> columnOffset_;  // per logical column (sampled rows)
};

// Rows decoded on the caller's thread as they are asked for, into a band of
// this reader's own.
class DecodedRows final : public RowWay {
 public:
  DecodedRows(std::unique_ptr<RowDecoder> decoder, int width, bool mirror)
      : decoder_(std::move(decoder)),
        width_(width),
        mirror_(mirror),
        pitch_(3 * static_cast<std::size_t>(width)),
        band_(pitch_ * kBand) {}

  void Next(int first, int n, const std::uint8_t** out) override {
    std::uint8_t* rows[kBand] = {};
    for (int k = 0; k < n; ++k) rows[k] = band_.data() + pitch_ * static_cast<std::size_t>(k);
    decoder_->Fill(first, n, rows);
    if (mirror_)
      for (int k = 0; k < n; ++k) MirrorInPlace(rows[k], width_);
    for (int k = 0; k < n; ++k) out[k] = rows[k];
  }

 private:
  std::unique_ptr<RowDecoder> decoder_;
  int width_;
  bool mirror_;
  std::size_t pitch_;
  std::vector<std::uint8_t> band_;
};

// Rows decoded a band ahead on a helper thread. The decoder belongs to the
// pipeline's fill, so only the helper ever reaches it, and it goes with the
// pipeline once the helper has stopped; the caller only mirrors the bands it
// is handed.
class PipelinedRows final : public RowWay {
 public:
  // Raises std::system_error when no thread can be started and std::bad_alloc
  // when the second band cannot be had; the decoder is then untouched and
  // `*decoder` still holds it.
  PipelinedRows(std::unique_ptr<RowDecoder>* decoder, int width, int height, bool mirror, HelperThreads::Lease lease)
      : width_(width), mirror_(mirror) {
    // A std::function is copied, so the fill holds the decoder by a shared
    // pointer; no other copy is kept once the pipeline runs.
    auto shared = std::make_shared<std::unique_ptr<RowDecoder>>(std::move(*decoder));
    try {
      pipeline_ = std::make_unique<BandPipeline>(
          height, kBand, 3 * static_cast<std::size_t>(width),
          [shared](int first, int n, std::uint8_t* const* rows) { (*shared)->Fill(first, n, rows); }, std::move(lease));
    } catch (...) {
      *decoder = std::move(*shared);
      throw;
    }
  }

  void Next(int /*first*/, int n, const std::uint8_t** out) override {
    int count = 0;
    std::uint8_t* const* rows = pipeline_->Next(&count);
    // Asked for band by band, so every band is handed out whole.
    if (count != n) throw std::logic_error("rows asked for out of band order");
    if (mirror_)
      for (int k = 0; k < n; ++k) MirrorInPlace(rows[k], width_);
    for (int k = 0; k < n; ++k) out[k] = rows[k];
  }

 private:
  int width_;
  bool mirror_;
  std::unique_ptr<BandPipeline> pipeline_;
};

// The whole base image decoded once (or given as a block), for rows needed
// out of decoding order.
class BlockRows : public RowWay {
 protected:
  BlockRows(std::shared_ptr<const Recipe> recipe, int width, std::size_t bandRows)
      : recipe_(std::move(recipe)),
        base_(recipe_->Base()),
        width_(width),
        pitch_(3 * static_cast<std::size_t>(width)),
        band_(pitch_ * bandRows) {}

  int Oriented(int index, bool column) const {
    const Recipe& r = *recipe_;
    if (!r.sampled) return index;
    return column ? r.columns[static_cast<std::size_t>(index)] : r.rows[static_cast<std::size_t>(index)];
  }
  int BaseX(int u) const { return recipe_->flipX ? recipe_->baseWidth - 1 - u : u; }
  int BaseY(int v) const { return recipe_->flipY ? recipe_->baseHeight - 1 - v : v; }
  const std::uint8_t* BaseRow(int by) const {
    return base_->bits.data() + base_->stride * static_cast<std::size_t>(by);
  }
  std::uint8_t* BandRow(int k) { return band_.data() + pitch_ * static_cast<std::size_t>(k); }

  const std::shared_ptr<const Recipe> recipe_;
  const std::shared_ptr<const PixelBlock> base_;
  const int width_;
  const std::size_t pitch_;
  std::vector<std::uint8_t> band_;
};

// No turn: each logical row is one base row, straight (read where it lies),
// mirrored or with its columns gathered.
class UnturnedBlockRows final : public BlockRows {
 public:
  UnturnedBlockRows(std::shared_ptr<const Recipe> recipe, int width) : BlockRows(std::move(recipe), width, kBand) {
    const Recipe& r = *recipe_;
    if (!r.sampled) {
      columns_ = r.flipX ? Columns::Mirrored : Columns::Straight;
    } else {
      columns_ = Columns::Gathered;
      columnOffset_.resize(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x)
        columnOffset_[static_cast<std::size_t>(x)] = 3 * static_cast<std::size_t>(BaseX(Oriented(x, true)));
    }
  }

  void Next(int first, int n, const std::uint8_t** out) override {
    for (int k = 0; k < n; ++k) out[k] = Form(BaseRow(BaseY(Oriented(first + k, false))), BandRow(k));
  }

 private:
  // Logical row from a base row, formed in `to`; gives the row (the base row
  // itself when it is straight).
  const std::uint8_t* Form(const std::uint8_t* baseRow, std::uint8_t* to) {
    switch (columns_) {
      case Columns::Straight: return baseRow;
      case Columns::Mirrored: MirrorCopy(baseRow, to, width_); return to;
      case Columns::Gathered: {
        std::uint8_t* pixel = to;
        for (std::size_t offset : columnOffset_) {
          CopyPixel(pixel, baseRow + offset);
          pixel += 3;
        }
        return to;
      }
    }
    return to;
  }

  enum class Columns { Straight, Mirrored, Gathered } columns_ = Columns::Straight;
  std::vector<std::size_t> columnOffset_;  // per logical column (gathered)
};

// A turn: logical row y is base column bx(y), logical column x base row
// by(x). Whole tiles of kTurnTile rows are formed at once by the tiled
// engine and handed out a band at a time.
class TiledTurnRows final : public BlockRows {
 public:
  TiledTurnRows(std::shared_ptr<const Recipe> recipe, int width, int height)
      : BlockRows(std::move(recipe), width, kTurnTile), height_(height), how_{true, recipe_->flipX, recipe_->flipY} {}

  void Next(int first, int n, const std::uint8_t** out) override {
    if (first + n > turnedFirst_ + turnedCount_) {
      turnedFirst_ = first;
      turnedCount_ = std::min(kTurnTile, height_ - first);
      std::uint8_t* rows[kTurnTile] = {};
      for (int k = 0; k < turnedCount_; ++k) rows[k] = BandRow(k);
      TurnRows({base_->bits.data(), base_->stride, recipe_->baseWidth, recipe_->baseHeight}, how_, turnedFirst_,
               turnedCount_, rows);
    }
    for (int k = 0; k < n; ++k) out[k] = BandRow(first - turnedFirst_ + k);
  }

 private:
  const int height_;
  const Direction how_;
  int turnedFirst_ = 0;  // logical row of turned row 0
  int turnedCount_ = 0;
};

// A sampled turn: each logical row gathers one pixel from every source row
// chosen.
class SampledTurnRows final : public BlockRows {
 public:
  SampledTurnRows(std::shared_ptr<const Recipe> recipe, int width) : BlockRows(std::move(recipe), width, kBand) {
    sourceRow_.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) sourceRow_[static_cast<std::size_t>(x)] = BaseRow(BaseY(Oriented(x, true)));
  }

  void Next(int first, int n, const std::uint8_t** out) override {
    std::size_t offset[kBand] = {};
    for (int k = 0; k < n; ++k) offset[k] = 3 * static_cast<std::size_t>(BaseX(Oriented(first + k, false)));
    for (int k = 0; k < n; ++k) {
      std::uint8_t* to = BandRow(k);
      for (int x = 0; x < width_; ++x, to += 3) CopyPixel(to, sourceRow_[static_cast<std::size_t>(x)] + offset[k]);
      out[k] = BandRow(k);
    }
  }

 private:
  std::vector<const std::uint8_t*> sourceRow_;  // per logical column
};

// Rows still to be decoded in order: a band ahead on a helper thread when the
// image is large enough and a processor is free, else on the caller's thread.
std::unique_ptr<RowWay> DecodingWay(std::shared_ptr<const Recipe> recipe, int width, int height,
                                    HelperThreads* helpers) {
  const bool mirror = RowDecoder::LeavesMirror(*recipe);
  auto decoder = std::make_unique<RowDecoder>(std::move(recipe), width, height);
  if (helpers && static_cast<std::size_t>(width) * static_cast<std::size_t>(height) >= helpers->MinimumPixels()) {
    if (HelperThreads::Lease lease = helpers->TryTake()) {
      try {
        return std::make_unique<PipelinedRows>(&decoder, width, height, mirror, std::move(lease));
      } catch (const std::system_error&) {
        // No thread to be had: the rows are decoded as they are asked for.
      } catch (const std::bad_alloc&) {
        // Nor the memory for its second band.
      }
    }
  }
  return std::make_unique<DecodedRows>(std::move(decoder), width, mirror);
}

std::unique_ptr<RowWay> WayFor(std::shared_ptr<const Recipe> recipe, int width, int height, HelperThreads* helpers) {
  const Recipe& r = *recipe;
  if (r.StreamsWithoutFrame()) return DecodingWay(std::move(recipe), width, height, helpers);
  // Rows are needed out of decoding order: the base image is decoded once.
  if (r.transpose && !r.sampled) return std::make_unique<TiledTurnRows>(std::move(recipe), width, height);
  if (r.transpose) return std::make_unique<SampledTurnRows>(std::move(recipe), width);
  return std::make_unique<UnturnedBlockRows>(std::move(recipe), width);
}

}  // namespace

struct TBitmapRows::Impl {
  int height = 0;
  int next = 0;
  std::unique_ptr<RowWay> way;
  std::vector<const std::uint8_t*> out;
};

TBitmapRows::TBitmapRows(const TBitmap& bitmap, HelperThreads* helpers) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.height = bitmap.height_;
  if (bitmap.recipe_) {
    m.way = WayFor(bitmap.recipe_, bitmap.width_, bitmap.height_, helpers);
  } else {
    m.way = std::make_unique<LaidOutRows>(bitmap.bits_.data(), bitmap.stride_);
  }
}

TBitmapRows::~TBitmapRows() = default;

int TBitmapRows::RowsLeft() const noexcept { return impl_->height - impl_->next; }

const std::uint8_t* const* TBitmapRows::Next(int count) {
  Impl& m = *impl_;
  const int n = std::max(0, std::min({count, kBand, m.height - m.next}));
  m.out.assign(static_cast<std::size_t>(std::max(n, 1)), nullptr);
  if (n == 0) return m.out.data();
  m.way->Next(m.next, n, m.out.data());
  m.next += n;
  return m.out.data();
}

}  // namespace plorix
