#include "codec/jpeg_decode.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "codec/jpeg_boundary.h"
#include "codec/jpeg_errors.h"
#include "os/memory.h"
#include "pixels/row_source.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

constexpr int kGrayLevels = 236;

// ---- bound on the work of one decode ---------------------------------------

// Called by the library on every input step. Leaves like a library error:
// through error_exit with the message code set, never by throwing.
void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  cinfo->err->msg_code = kJpegErrorTooManyScans;
  (*cinfo->err->error_exit)(cinfo);
}

// Every decompressor here reads under the scan limit and notes its warnings.
struct Decompressor : JpegDecompressor {
  explicit Decompressor(const StoredJpeg& stored) : JpegDecompressor(stored.data(), stored.size()) {
    SetProgressMonitor(LimitScans);
    SetWarnings(stored.Warnings().get());
  }
};

// What a multi-scan decode keeps in coefficient arrays on top of the bitmap:
// one 8x8 block of 16-bit coefficients per block of every component, rounded
// up to whole MCUs, as the library's full-image buffer holds them.
std::optional<std::size_t> CoefficientBytes(j_decompress_ptr cinfo, bool multipleScans) {
  if (!multipleScans && !cinfo->buffered_image) return 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t total = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const std::size_t h = static_cast<std::size_t>(std::max(comp.h_samp_factor, 1));
    const std::size_t v = static_cast<std::size_t>(std::max(comp.v_samp_factor, 1));
    const std::size_t wide = (comp.width_in_blocks + h - 1) / h * h;
    const std::size_t high = (comp.height_in_blocks + v - 1) / v * v;
    if (high != 0 && wide > kMax / high) return std::nullopt;
    const std::size_t blocks = wide * high;
    if (blocks > kMax / sizeof(JBLOCK)) return std::nullopt;
    const std::size_t bytes = blocks * sizeof(JBLOCK);
    if (bytes > kMax - total) return std::nullopt;
    total += bytes;
  }
  return total;
}

JpegOutput OutputFor(j_decompress_ptr cinfo) {
  if (cinfo->out_color_space == JCS_GRAYSCALE) return JpegOutput::Gray;
  if (cinfo->out_color_space == JCS_CMYK) return JpegOutput::Cmyk;
  return JpegOutput::Colour;
}

// The decode parameters of this system, set after the header: full size or
// 1/denom of it, block smoothing; a one-component file is quantized to the 236 gray levels,
// four components come out as CMYK and are converted below, everything else
// goes straight to blue, green, red.
void SetDecodeParameters(j_decompress_ptr d, JpegOutput output, const DecodeScale& scale) {
  d->scale_num = static_cast<unsigned int>(scale.num);
  d->scale_denom = static_cast<unsigned int>(scale.denom);
  d->do_block_smoothing = TRUE;
  if (output == JpegOutput::Gray) {
    d->quantize_colors = TRUE;
    d->desired_number_of_colors = kGrayLevels;
  } else if (output == JpegOutput::Colour) {
    d->out_color_space = JCS_EXT_BGR;
  }
}

// Reads the header of the decompressor's bytes and sets the decode
// parameters; the file's own facts are known already.
void ReadHeaderForDecode(Decompressor& dec, JpegOutput output, const DecodeScale& scale) {
  bool multipleScans = false;
  if (!GuardedReadHeader(dec.get(), &multipleScans)) dec.Fail();
  SetDecodeParameters(dec.get(), output, scale);
}

// The side the library's scaled decode gives: rounded up.
int ScaledSide(int side, const DecodeScale& scale) {
  return static_cast<int>((static_cast<std::int64_t>(side) * scale.num + scale.denom - 1) / scale.denom);
}

// The picture a decode gives before it is brought to the asked size, and
// the asked size.
struct DecodeSizes {
  int decodedWidth;
  int decodedHeight;
  int width;
  int height;
  bool Fitted() const noexcept { return decodedWidth != width || decodedHeight != height; }
};

DecodeSizes SizesFor(const JpegHeader& header, const DecodeScale& scale) {
  if (scale.Whole()) return {header.width, header.height, header.width, header.height};
  return {ScaledSide(header.width, scale), ScaledSide(header.height, scale), scale.width, scale.height};
}

// One row of `decoded` pixels brought to `width` pixels of `bytes` bytes:
// cut on the right, or the last pixel repeated.
void FitRow(const std::uint8_t* decoded, int decodedWidth, std::uint8_t* row, int width, int bytes) {
  const int kept = std::min(decodedWidth, width);
  std::copy_n(decoded, static_cast<std::size_t>(kept) * bytes, row);
  const std::uint8_t* last = decoded + static_cast<std::size_t>(decodedWidth - 1) * bytes;
  for (int x = kept; x < width; ++x) std::copy_n(last, bytes, row + static_cast<std::size_t>(x) * bytes);
}

// The once-per-file memory check: the decoded picture and, for a multi-scan
// file, the coefficients the library keeps beside it.
// A reduced picture counts at its reduced size; one decoded whole and then
// brought to another size is held twice for a moment.
void CheckMemory(const JpegHeader& header, const DecodeSizes& sizes, const FramePool* pool) {
  const TPixelFormat format = header.output == JpegOutput::Gray ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
  std::size_t bitmapBytes =
      CheckedImageBytes(TBitmap::StrideFor(sizes.width, format), static_cast<std::size_t>(sizes.height));
  if (header.output != JpegOutput::Colour && sizes.Fitted()) {
    const std::size_t decodedBytes = CheckedImageBytes(TBitmap::StrideFor(sizes.decodedWidth, format),
                                                       static_cast<std::size_t>(sizes.decodedHeight));
    if (decodedBytes > SIZE_MAX - bitmapBytes) throw EOutOfMemory("Out of memory");
    bitmapBytes += decodedBytes;
  }
  if (!header.coefficientBytes || *header.coefficientBytes > SIZE_MAX - bitmapBytes) {
    throw EOutOfMemory("Out of memory");
  }
  if (pool)
    pool->Admit(bitmapBytes + *header.coefficientBytes);
  else
    EnsureAllocatable(bitmapBytes + *header.coefficientBytes);
}

// ---- a colour file's rows, decoded as they are asked for ----------------------

// One pass of the decoder over a colour file, rows handed out as asked. A
// reduced decode brought to another size goes a row at a time through the
// scratch row, which then always holds the last row decoded: a row the
// decode is short of repeats it.
class JpegRowReader final : public TRowReader {
 public:
  JpegRowReader(std::shared_ptr<const StoredJpeg> stored, const DecodeScale& scale, const DecodeSizes& sizes)
      : stored_(std::move(stored)), dec_(*stored_), sizes_(sizes) {
    ReadHeaderForDecode(dec_, JpegOutput::Colour, scale);
    if (!GuardedStartDecompress(dec_.get())) dec_.Fail();
  }

  void Read(std::uint8_t* const* rows, int count) override {
    if (count <= 0) return;
    if (!sizes_.Fitted()) {
      if (!GuardedReadRows(dec_.get(), const_cast<JSAMPROW*>(rows), static_cast<JDIMENSION>(count))) dec_.Fail();
      return;
    }
    j_decompress_ptr d = dec_.get();
    for (int i = 0; i < count; ++i) {
      if (d->output_scanline < d->output_height) ReadIntoScratch();
      FitRow(scratch_.data(), static_cast<int>(d->output_width), rows[i], sizes_.width, 3);
    }
  }
  // Skipping to the bottom would let the library take the image as done
  // without reading the rest of the file, so the last row is always read:
  // the end of the entropy data and the markers up to the end of the image
  // are then checked exactly as in a whole decode.
  void Skip(int count) override {
    if (count <= 0) return;
    // Rows the decode is short of take nothing from the library.
    j_decompress_ptr d = dec_.get();
    const JDIMENSION left = d->output_height - d->output_scanline;
    const JDIMENSION wanted = std::min(static_cast<JDIMENSION>(count), left);
    if (wanted == 0) return;
    const JDIMENSION passed = wanted < left ? wanted : wanted - 1;
    if (passed > 0 && !GuardedSkipRows(d, passed)) dec_.Fail();
    if (wanted == left) ReadIntoScratch();
  }
  void Finish() override {
    j_decompress_ptr d = dec_.get();
    if (d->output_scanline < d->output_height) Skip(static_cast<int>(d->output_height - d->output_scanline));
    if (!GuardedFinishDecompress(d)) dec_.Fail();
  }

 private:
  void ReadIntoScratch() {
    scratch_.resize(CheckedImageBytes(dec_.get()->output_width, 3));
    JSAMPROW row = scratch_.data();
    if (!GuardedReadRows(dec_.get(), &row, 1)) dec_.Fail();
  }

  std::shared_ptr<const StoredJpeg> stored_;  // first: outlives the decompressor reading it
  Decompressor dec_;
  DecodeSizes sizes_;
  // The last row read through it: read only to reach the end, or, for a
  // fitted decode, every row.
  std::vector<JSAMPLE> scratch_;
};

// The stored bytes of a colour file as pixels still to be decoded.
class JpegRowSource final : public TRowSource {
 public:
  JpegRowSource(std::shared_ptr<const StoredJpeg> stored, const DecodeScale& scale, const DecodeSizes& sizes)
      : stored_(std::move(stored)), scale_(scale), sizes_(sizes) {}
  std::unique_ptr<TRowReader> Open() const override { return std::make_unique<JpegRowReader>(stored_, scale_, sizes_); }

 private:
  std::shared_ptr<const StoredJpeg> stored_;
  DecodeScale scale_;
  DecodeSizes sizes_;
};

// ---- whole decodes: grayscale and four components ----------------------------------

std::vector<JSAMPROW> RowPointers(TBitmap& bitmap) {
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(bitmap.Height()));
  for (int y = 0; y < bitmap.Height(); ++y) rows[static_cast<std::size_t>(y)] = bitmap.ScanLine(y);
  return rows;
}

// Four-component files come out of the library as CMYK (it converts YCCK).
// An Adobe marker means the values are stored inverted (Photoshop's habit),
// so each ink is already "amount of light": red = C * K / 255. Without the
// marker they are plain ink amounts and their complements are used.
inline std::uint8_t Light(unsigned ink, unsigned black, bool inverted) {
  if (!inverted) {
    ink = 255 - ink;
    black = 255 - black;
  }
  return static_cast<std::uint8_t>((ink * black + 127) / 255);
}

// Reads the CMYK rows a band at a time and converts each band into the rows.
void ReadCmykRows(Decompressor& dec, JSAMPROW* rows) {
  j_decompress_ptr d = dec.get();
  const JDIMENSION bandRows = static_cast<JDIMENSION>(std::max(d->rec_outbuf_height, 1));
  const std::size_t bandStride = CheckedImageBytes(d->output_width, 4);
  std::vector<JSAMPLE> band(CheckedImageBytes(bandStride, bandRows));
  std::vector<JSAMPROW> bandPointers(bandRows);
  for (std::size_t i = 0; i < bandPointers.size(); ++i) bandPointers[i] = band.data() + i * bandStride;
  const bool inverted = d->saw_Adobe_marker;
  const JDIMENSION width = d->output_width;
  while (d->output_scanline < d->output_height) {
    const JDIMENSION first = d->output_scanline;
    if (!GuardedReadRows(d, bandPointers.data(), std::min(bandRows, d->output_height - first))) dec.Fail();
    for (JDIMENSION i = 0; first + i < d->output_scanline; ++i) {
      const JSAMPLE* in = bandPointers[i];
      JSAMPLE* out = rows[first + i];
      for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = Light(in[2], in[3], inverted);  // blue from yellow
        out[1] = Light(in[1], in[3], inverted);  // green from magenta
        out[2] = Light(in[0], in[3], inverted);  // red from cyan
      }
    }
  }
}

// A bitmap's pixels brought to width x height as DecodeScale says.
TBitmap Fitted(const TBitmap& decoded, int width, int height) {
  TBitmap fitted;
  fitted.SetPixelFormat(decoded.PixelFormat());
  fitted.SetSize(width, height);
  fitted.SetPalette(decoded.Palette());
  const int bytes = decoded.BitsPerPixel() / 8;
  for (int y = 0; y < height; ++y)
    FitRow(decoded.ScanLine(std::min(y, decoded.Height() - 1)), decoded.Width(), fitted.ScanLine(y), width, bytes);
  return fitted;
}

void DecodeWhole(const StoredJpeg& stored, JpegOutput output, const DecodeScale& scale, const DecodeSizes& sizes,
                 TBitmap& target) {
  Decompressor dec(stored);
  j_decompress_ptr d = dec.get();
  ReadHeaderForDecode(dec, output, scale);
  if (!GuardedStartDecompress(d)) dec.Fail();

  const bool quantize = output == JpegOutput::Gray;
  TBitmap bitmap;
  bitmap.SetPixelFormat(quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  bitmap.SetSize(static_cast<int>(d->output_width), static_cast<int>(d->output_height));
  if (quantize) {
    std::vector<TColorEntry> palette(static_cast<std::size_t>(d->actual_number_of_colors));
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const std::uint8_t v = d->colormap[0][i];  // one component: a gray map
      palette[i] = {v, v, v, 0};
    }
    bitmap.SetPalette(std::move(palette));
  }

  std::vector<JSAMPROW> rows = RowPointers(bitmap);
  if (output == JpegOutput::Cmyk) {
    ReadCmykRows(dec, rows.data());
  } else {
    if (!GuardedReadRows(d, rows.data(), d->output_height)) dec.Fail();
  }
  if (!GuardedFinishDecompress(d)) dec.Fail();
  if (sizes.Fitted())
    target.Assign(Fitted(bitmap, sizes.width, sizes.height));
  else
    target.Assign(std::move(bitmap));
}

JpegHeader ReadHeader(const StoredJpeg& stored) {
  Decompressor dec(stored);
  j_decompress_ptr d = dec.get();
  JpegHeader header;
  if (!GuardedReadHeader(d, &header.multipleScans)) dec.Fail();
  header.width = static_cast<int>(d->image_width);
  header.height = static_cast<int>(d->image_height);
  header.grayscale = d->jpeg_color_space == JCS_GRAYSCALE;
  header.output = OutputFor(d);
  header.coefficientBytes = CoefficientBytes(d, header.multipleScans);
  return header;
}

}  // namespace

StoredJpeg::StoredJpeg() : warnings_(std::make_shared<JpegWarnings>()) {}
StoredJpeg::StoredJpeg(std::vector<std::uint8_t> bytes)
    : vector_(std::move(bytes)), warnings_(std::make_shared<JpegWarnings>()) {}
StoredJpeg::StoredJpeg(FileContent file)
    : file_(std::move(file)), inVector_(false), warnings_(std::make_shared<JpegWarnings>()) {}
StoredJpeg::~StoredJpeg() = default;

void StoredJpeg::ParseHeader() {
  if (empty()) return;
  header_ = ReadHeader(*this);
}

void DecodeJpeg(const std::shared_ptr<const StoredJpeg>& stored, TBitmap& target, const FramePool* pool,
                const DecodeScale& scale) {
  // Bytes stored without facts (none at all, or a header that failed) give
  // their error now, as the decode's own header read would.
  const JpegHeader header = stored->Header() ? *stored->Header() : ReadHeader(*stored);
  const DecodeSizes sizes = SizesFor(header, scale);
  CheckMemory(header, sizes, pool);
  if (header.output == JpegOutput::Colour) {
    target.SetSource(std::make_shared<JpegRowSource>(stored, scale, sizes), sizes.width, sizes.height,
                     pool ? pool->Lender() : FrameLender());
    return;
  }
  DecodeWhole(*stored, header.output, scale, sizes, target);
}

std::vector<int> WarningCodes(const JpegWarnings* log) { return log ? log->Codes() : std::vector<int>{}; }

}  // namespace plorix
