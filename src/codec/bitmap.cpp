#include "codec/bitmap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace plorix {

// Decoded rows laid out one after the other, shared by the recipes that read
// them and never written once made.
struct PixelBlock {
  ZeroedBuffer bits;
  std::size_t stride = 0;
};

// The recipe: a base image (pixels still to be decoded, or a block of rows),
// seen through one of the eight orientations, then optionally sampled.
// Logical pixel (x, y) is oriented pixel (ox, oy) = (columns[x], rows[y])
// (or (x, y) unsampled); the oriented pixel is base pixel (bx, by) with
// (u, v) = transpose ? (oy, ox) : (ox, oy), bx = flipX ? BW-1-u : u,
// by = flipY ? BH-1-v : v.
struct TBitmap::View {
  std::shared_ptr<const TRowSource> source;
  std::shared_ptr<const PixelBlock> block;
  int baseWidth = 0;
  int baseHeight = 0;
  bool transpose = false;
  bool flipX = false;
  bool flipY = false;
  bool sampled = false;
  std::vector<int> columns;
  std::vector<int> rows;

  bool Identity() const noexcept { return !transpose && !flipX && !flipY && !sampled; }
};

namespace {

constexpr int kBand = TBitmapRows::kBandRows;

void ZeroPadding(std::uint8_t* bits, std::size_t stride, std::size_t rowBytes, int rows) {
  if (stride == rowBytes) return;
  for (int y = 0; y < rows; ++y) std::memset(bits + stride * static_cast<std::size_t>(y) + rowBytes, 0, stride - rowBytes);
}

inline void CopyPixel(std::uint8_t* to, const std::uint8_t* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

void MirrorCopy(const std::uint8_t* from, std::uint8_t* to, int width) {
  const std::uint8_t* s = from + 3 * static_cast<std::size_t>(width - 1);
  for (int x = 0; x < width; ++x, s -= 3, to += 3) CopyPixel(to, s);
}

void MirrorInPlace(std::uint8_t* row, int width) {
  std::uint8_t* a = row;
  std::uint8_t* b = row + 3 * static_cast<std::size_t>(width - 1);
  for (; a < b; a += 3, b -= 3) {
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
  }
}

// The whole picture of `source`, decoded row after row into a block whose
// rows lie `stride` bytes apart.
void DecodeWhole(const TRowSource& source, std::uint8_t* bits, std::size_t stride, int height) {
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = bits + stride * static_cast<std::size_t>(y);
  std::unique_ptr<TRowReader> reader = source.Open();
  reader->Read(rows.data(), height);
  reader->Finish();
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;
TBitmap::TBitmap(TBitmap&& other) noexcept { Assign(std::move(other)); }
TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  Assign(std::move(other));
  return *this;
}

std::size_t TBitmap::StrideFor(int width, TPixelFormat format) noexcept {
  const std::size_t bits = static_cast<std::size_t>(width) * (format == TPixelFormat::pf24bit ? 24u : 8u);
  return ((bits + 31) / 32) * 4;
}

void TBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw EBitmapError("Invalid bitmap size");
  const std::size_t stride = StrideFor(width, format_);
  const std::size_t bytes = CheckedImageBytes(stride, static_cast<std::size_t>(height));
  bits_ = bytes ? AllocateZeroed(bytes) : ZeroedBuffer();
  view_.reset();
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
  format_ = format;
  palette_.clear();
  SetSize(width_, height_);
}

void TBitmap::AssignAs24Bit(const TBitmap& other) {
  if (other.format_ == TPixelFormat::pf24bit) {
    Assign(other);
    return;
  }
  TBitmap wide;
  wide.SetSize(other.width_, other.height_);
  // Entries a pixel could name but the table lacks read as black.
  TColorEntry table[256] = {};
  for (std::size_t i = 0; i < other.palette_.size() && i < 256; ++i) table[i] = other.palette_[i];
  for (int y = 0; y < other.height_; ++y) {
    const std::uint8_t* src = other.ScanLine(y);
    std::uint8_t* dst = wide.ScanLine(y);
    for (int x = 0; x < other.width_; ++x, dst += 3) {
      const TColorEntry& c = table[src[x]];
      dst[0] = c.blue;
      dst[1] = c.green;
      dst[2] = c.red;
    }
  }
  Assign(std::move(wide));
}

void TBitmap::Assign(const TBitmap& other) {
  if (&other == this) return;
  TBitmap copy;
  copy.format_ = other.format_;
  if (other.view_) {
    copy.width_ = other.width_;
    copy.height_ = other.height_;
    copy.stride_ = other.stride_;
    copy.view_ = std::make_unique<View>(*other.view_);
  } else {
    copy.SetSize(other.width_, other.height_);
    if (other.ByteSize()) std::memcpy(copy.bits_.get(), other.bits_.get(), other.ByteSize());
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
  view_ = std::move(other.view_);
  palette_ = std::move(other.palette_);
  other.palette_.clear();
}

void TBitmap::Clear() noexcept {
  width_ = height_ = 0;
  stride_ = 0;
  bits_.reset();
  view_.reset();
  palette_.clear();
}

// ---- recipes ------------------------------------------------------------------

void TBitmap::SetSource(std::shared_ptr<const TRowSource> source, int width, int height) {
  if (width < 0 || height < 0) throw EBitmapError("Invalid bitmap size");
  auto view = std::make_unique<View>();
  view->source = std::move(source);
  view->baseWidth = width;
  view->baseHeight = height;
  format_ = TPixelFormat::pf24bit;
  palette_.clear();
  bits_.reset();
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width, format_);
  view_ = std::move(view);
}

void TBitmap::MakeView() {
  if (view_) return;
  // Recipes read three bytes per pixel.
  SetPixelFormat(TPixelFormat::pf24bit);
  auto block = std::make_shared<PixelBlock>();
  block->stride = stride_;
  block->bits = std::move(bits_);
  auto view = std::make_unique<View>();
  view->block = std::move(block);
  view->baseWidth = width_;
  view->baseHeight = height_;
  view_ = std::move(view);
}

void TBitmap::Reflect(bool horizontal) {
  if (Empty()) return;
  MakeView();
  View& v = *view_;
  if (v.sampled) {
    std::vector<int>& indices = horizontal ? v.columns : v.rows;
    std::reverse(indices.begin(), indices.end());
  } else if (horizontal != v.transpose) {
    v.flipX = !v.flipX;
  } else {
    v.flipY = !v.flipY;
  }
}

void TBitmap::Transpose() {
  if (Empty()) return;
  MakeView();
  View& v = *view_;
  v.transpose = !v.transpose;
  if (v.sampled) std::swap(v.columns, v.rows);
  std::swap(width_, height_);
  stride_ = StrideFor(width_, format_);
}

void TBitmap::Sample(std::vector<int> columns, std::vector<int> rows) {
  MakeView();
  View& v = *view_;
  if (v.sampled) {
    // Sampling a sampled image picks among the indices already picked.
    for (int& c : columns) c = v.columns[static_cast<std::size_t>(c)];
    for (int& r : rows) r = v.rows[static_cast<std::size_t>(r)];
  }
  v.columns = std::move(columns);
  v.rows = std::move(rows);
  v.sampled = true;
  width_ = static_cast<int>(v.columns.size());
  height_ = static_cast<int>(v.rows.size());
  stride_ = StrideFor(width_, format_);
  if (Empty()) {
    view_.reset();
    bits_.reset();
  }
}

void TBitmap::LayOut() const {
  const View& v = *view_;
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width_);
  ZeroedBuffer bits = AllocateUninitialized(ByteSize());
  if (v.source && v.Identity()) {
    // The plain decode: rows straight into their places.
    DecodeWhole(*v.source, bits.get(), stride_, height_);
  } else {
    TBitmapRows reader(*this);
    for (int y = 0; y < height_;) {
      const int n = std::min(kBand, height_ - y);
      const std::uint8_t* const* rows = reader.Next(n);
      for (int k = 0; k < n; ++k) std::memcpy(bits.get() + stride_ * static_cast<std::size_t>(y + k), rows[k], rowBytes);
      y += n;
    }
  }
  ZeroPadding(bits.get(), stride_, rowBytes, height_);
  bits_ = std::move(bits);
  view_.reset();
}

// ---- reading in bands -----------------------------------------------------------

struct TBitmapRows::Impl {
  const TBitmap& bitmap;
  const TBitmap::View* view = nullptr;
  int width = 0;
  int height = 0;
  int next = 0;

  // Rows of the base image: a block (given, or decoded here), or a reader
  // decoding them in order.
  const std::uint8_t* base = nullptr;
  std::size_t baseStride = 0;
  std::shared_ptr<const PixelBlock> decodedBase;
  std::unique_ptr<TRowReader> reader;
  int baseNext = 0;   // next base row the reader gives
  int lastRead = -1;  // base row held in `line`

  // How a logical row is formed from a base row (no transpose): straight,
  // mirrored, or gathered by byte offsets.
  enum class Columns { Straight, Mirrored, Gathered } columns = Columns::Straight;
  std::vector<std::size_t> columnOffset;  // per logical column (gathered)
  std::vector<const std::uint8_t*> sourceRow;  // per logical column (transposed)

  std::vector<std::uint8_t> band;  // kBand logical rows
  std::vector<std::uint8_t> line;  // one base row
  std::vector<const std::uint8_t*> out;

  explicit Impl(const TBitmap& b) : bitmap(b) {}

  int Oriented(int index, bool column) const {
    if (!view->sampled) return index;
    return column ? view->columns[static_cast<std::size_t>(index)] : view->rows[static_cast<std::size_t>(index)];
  }
  int BaseX(int u) const { return view->flipX ? view->baseWidth - 1 - u : u; }
  int BaseY(int v) const { return view->flipY ? view->baseHeight - 1 - v : v; }
  // Band rows lie a few bytes apart, and a decoded base image has a few bytes
  // after its end, so that a pixel may be moved as one four-byte word whose
  // fourth byte is overwritten by the next pixel (or lands in the gap).
  static constexpr std::size_t kSlack = 4;
  bool baseHasSlack = false;
  std::size_t BandPitch() const { return 3 * static_cast<std::size_t>(width) + kSlack; }
  std::uint8_t* BandRow(int k) { return band.data() + BandPitch() * static_cast<std::size_t>(k); }

  void Setup() {
    width = bitmap.width_;
    height = bitmap.height_;
    view = bitmap.view_.get();
    if (!view) return;
    const TBitmap::View& v = *view;
    band.resize(BandPitch() * kBand);
    const bool rowsInOrder = !v.sampled || std::is_sorted(v.rows.begin(), v.rows.end());
    if (v.block) {
      base = v.block->bits.get();
      baseStride = v.block->stride;
    } else if (!v.transpose && !v.flipY && rowsInOrder) {
      reader = v.source->Open();
      line.resize(3 * static_cast<std::size_t>(v.baseWidth));
    } else {
      // Rows are needed out of decoding order: decode the base image once.
      auto block = std::make_shared<PixelBlock>();
      block->stride = 3 * static_cast<std::size_t>(v.baseWidth);
      block->bits = AllocateUninitialized(CheckedImageBytes(block->stride, static_cast<std::size_t>(v.baseHeight)) + kSlack);
      DecodeWhole(*v.source, block->bits.get(), block->stride, v.baseHeight);
      decodedBase = std::move(block);
      baseHasSlack = true;
      base = decodedBase->bits.get();
      baseStride = decodedBase->stride;
    }
    if (v.transpose) {
      // Logical row y is a base column; logical column x reads base row by(x).
      sourceRow.resize(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x)
        sourceRow[static_cast<std::size_t>(x)] = base + baseStride * static_cast<std::size_t>(BaseY(Oriented(x, true)));
      return;
    }
    if (!v.sampled) {
      columns = v.flipX ? Columns::Mirrored : Columns::Straight;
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
    if (!view->sampled) {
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
      const int by = view->rows[static_cast<std::size_t>(next + k)];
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

  template <int kStep>
  void TurnBand(std::uint8_t* const* rows, std::size_t first) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s = sourceRow[static_cast<std::size_t>(x)] + first;
      const std::size_t at = 3 * static_cast<std::size_t>(x);
      for (int k = 0; k < kBand; ++k) {
        std::uint32_t word;
        std::memcpy(&word, s + kStep * k, 4);
        std::memcpy(rows[k] + at, &word, 4);
      }
    }
  }

  void NextFromBlock(int n) {
    if (view->transpose) {
      // A band of logical rows is a band of neighbouring base columns: each
      // base row gives a few bytes to every row of the band.
      std::size_t offset[kBand] = {};
      for (int k = 0; k < n; ++k) offset[k] = 3 * static_cast<std::size_t>(BaseX(Oriented(next + k, false)));
      std::uint8_t* rows[kBand] = {};
      for (int k = 0; k < n; ++k) rows[k] = BandRow(k);
      // The usual case, a quarter turn of a whole decode: a full band is 16
      // neighbouring pixels of each base row, moved as words.
      if (n == kBand && baseHasSlack && !view->sampled) {
        if (offset[1] < offset[0])
          TurnBand<-3>(rows, offset[0]);
        else
          TurnBand<3>(rows, offset[0]);
        for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = rows[k];
        return;
      }
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* s = sourceRow[static_cast<std::size_t>(x)];
        const std::size_t at = 3 * static_cast<std::size_t>(x);
        for (int k = 0; k < n; ++k) CopyPixel(rows[k] + at, s + offset[k]);
      }
      for (int k = 0; k < n; ++k) out[static_cast<std::size_t>(k)] = rows[k];
      return;
    }
    for (int k = 0; k < n; ++k) {
      const int by = BaseY(Oriented(next + k, false));
      out[static_cast<std::size_t>(k)] = Form(base + baseStride * static_cast<std::size_t>(by), k, true);
    }
  }

  void FinishReader() {
    if (!reader) return;
    const int left = view->baseHeight - baseNext;
    if (left > 0) reader->Skip(left);
    reader->Finish();
    reader.reset();
  }
};

TBitmapRows::TBitmapRows(const TBitmap& bitmap) : impl_(std::make_unique<Impl>(bitmap)) { impl_->Setup(); }
TBitmapRows::~TBitmapRows() = default;

int TBitmapRows::RowsLeft() const noexcept { return impl_->height - impl_->next; }

const std::uint8_t* const* TBitmapRows::Next(int count) {
  Impl& m = *impl_;
  const int n = std::max(0, std::min({count, kBand, m.height - m.next}));
  m.out.assign(static_cast<std::size_t>(std::max(n, 1)), nullptr);
  if (!m.view) {
    for (int k = 0; k < n; ++k) m.out[static_cast<std::size_t>(k)] = m.bitmap.bits_.get() + m.bitmap.stride_ * static_cast<std::size_t>(m.next + k);
  } else if (m.reader) {
    m.NextFromReader(n);
  } else {
    m.NextFromBlock(n);
  }
  m.next += n;
  if (m.next == m.height) m.FinishReader();
  return m.out.data();
}

}  // namespace plorix
