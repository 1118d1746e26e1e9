#include "codec/jpeg_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "codec/jpeg_errors.h"
#include "pixels/rows.h"
#include "platform/exceptions.h"
#include "platform/memory.h"
#include "platform/read_file.h"

namespace plorix {
namespace {

// libjpeg reports a fatal condition by calling error_exit, which must not
// return. Throwing from there would unwind through the library's C frames,
// so error_exit only records the code and jumps back to the guard that made
// the library call. Every guard below is a small function that holds no
// object with a destructor and that does not touch locals changed after its
// setjmp once the jump has come back; the C++ caller raises EJPEG after the
// library object is destroyed.

constexpr std::size_t kChunkSize = 4096;
constexpr int kGrayLevels = 236;

struct ErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  int code;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->code = err->pub.msg_code;
  std::longjmp(err->jump, 1);
}

// Warnings (a file cut short, damaged entropy data) and trace messages are
// neither printed nor counted: decoding simply goes on.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void ResetErrorManager(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

void InitErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.pub.reset_error_mgr = ResetErrorManager;
  err.code = 0;
}

// ---- bound on the work of one decode ---------------------------------------

// Each scan of a multi-scan file is decoded over the whole frame, so a small
// file repeating one tiny scan can cost minutes. Sound encoders write about
// ten scans and custom scripts rarely a hundred; past this many the file is
// refused as TurboJPEG and djpeg -maxscans do.
constexpr int kMaxScans = 500;

// Called by the library on every input step. Leaves like a library error:
// through error_exit with the message code set, never by throwing.
void LimitScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  cinfo->err->msg_code = kJpegErrorTooManyScans;
  (*cinfo->err->error_exit)(cinfo);
}

// ---- source manager over the stored bytes -------------------------------

struct SourceManager {
  jpeg_source_mgr pub;
  const JOCTET* data;
  std::size_t size;
  std::size_t position;
  bool started;  // some bytes have been handed to the library
};

const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (src->position >= src->size) {
    if (!src->started) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A file cut short: end the image here and let the library complete the
    // picture by its rules for missing data.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kFakeEndOfImage;
    src->pub.bytes_in_buffer = sizeof kFakeEndOfImage;
    return TRUE;
  }
  const std::size_t n = std::min(kChunkSize, src->size - src->position);
  src->pub.next_input_byte = src->data + src->position;
  src->pub.bytes_in_buffer = n;
  src->position += n;
  src->started = true;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  std::size_t remaining = static_cast<std::size_t>(count);
  while (remaining > src->pub.bytes_in_buffer) {
    remaining -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += remaining;
  src->pub.bytes_in_buffer -= remaining;
}

void TermSource(j_decompress_ptr) {}

// ---- destination manager into a byte vector -------------------------------

struct DestinationManager {
  jpeg_destination_mgr pub;
  std::vector<std::uint8_t>* out;
  JOCTET buffer[kChunkSize];
};

// The only place where the encoder's output grows; a failure to grow is the
// library's write error, raised by the caller outside this function so that
// nothing is alive when the jump leaves.
bool AppendOutput(DestinationManager* dest, std::size_t count) noexcept {
  try {
    dest->out->insert(dest->out->end(), dest->buffer, dest->buffer + count);
    return true;
  } catch (...) {
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kChunkSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  if (!AppendOutput(dest, kChunkSize)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kChunkSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  const std::size_t count = kChunkSize - dest->pub.free_in_buffer;
  if (count != 0 && !AppendOutput(dest, count)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// ---- guarded library calls -------------------------------------------------

ErrorManager* ErrorOf(j_common_ptr cinfo) { return reinterpret_cast<ErrorManager*>(cinfo->err); }

bool GuardedCreateDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_create_decompress(cinfo);
  return true;
}

// Reads the header, requiring an image; `multipleScans` tells whether the
// file has more than one scan (progressive, or components in separate
// sequential scans).
bool GuardedReadHeader(j_decompress_ptr cinfo, bool* multipleScans) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_read_header(cinfo, TRUE);
  *multipleScans = jpeg_has_multiple_scans(cinfo);
  return true;
}

bool GuardedStartDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_start_decompress(cinfo);
  return true;
}

// Reads the next `count` rows straight into the rows given; the library
// fills as many per call as suits it.
bool GuardedReadRows(j_decompress_ptr cinfo, JSAMPROW* rows, JDIMENSION count) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  JDIMENSION done = 0;
  while (done < count && cinfo->output_scanline < cinfo->output_height)
    done += jpeg_read_scanlines(cinfo, rows + done, count - done);
  return true;
}

// Passes over rows without colour conversion or upsampling where the library
// can; the rows read afterwards are the bytes a full decode gives.
bool GuardedSkipRows(j_decompress_ptr cinfo, JDIMENSION count) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  JDIMENSION done = 0;
  while (done < count && cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION skipped = jpeg_skip_scanlines(cinfo, count - done);
    if (skipped == 0) break;
    done += skipped;
  }
  return true;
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

bool GuardedReadCmykRows(j_decompress_ptr cinfo, JSAMPROW* band, int bandRows, JSAMPROW* rows) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  const bool inverted = cinfo->saw_Adobe_marker;
  const JDIMENSION width = cinfo->output_width;
  while (cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION got = jpeg_read_scanlines(cinfo, band, static_cast<JDIMENSION>(bandRows));
    for (JDIMENSION i = 0; i < got; ++i) {
      const JSAMPLE* in = band[i];
      JSAMPLE* out = rows[first + i];
      for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = Light(in[2], in[3], inverted);  // blue from yellow
        out[1] = Light(in[1], in[3], inverted);  // green from magenta
        out[2] = Light(in[0], in[3], inverted);  // red from cyan
      }
    }
  }
  return true;
}

bool GuardedFinishDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_finish_decompress(cinfo);
  return true;
}

bool GuardedCreateCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

bool GuardedSetParameters(j_compress_ptr cinfo, int quality, bool progressive) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(cinfo);
  return true;
}

bool GuardedStartCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool GuardedWriteRows(j_compress_ptr cinfo, JSAMPROW* rows, JDIMENSION count) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  JDIMENSION done = 0;
  while (done < count) done += jpeg_write_scanlines(cinfo, rows + done, count - done);
  return true;
}

bool GuardedFinishCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(reinterpret_cast<j_common_ptr>(cinfo))->jump)) return false;
  jpeg_finish_compress(cinfo);
  return true;
}

// ---- owners of the library objects ----------------------------------------

// What both library objects share: the error manager at a stable address
// beside the library struct, and the rule that the struct is destroyed before
// the error that stopped it is raised.
template <class Info, void (*DestroyFn)(Info*)>
class LibjpegObject {
 public:
  LibjpegObject(const LibjpegObject&) = delete;
  LibjpegObject& operator=(const LibjpegObject&) = delete;

  Info* get() noexcept { return &info_; }

  [[noreturn]] void Fail(std::source_location where = std::source_location::current()) {
    const int code = err_.code;
    Destroy();
    throw EJPEG("JPEG error #" + std::to_string(JpegErrorNumber(code)), where);
  }

 protected:
  LibjpegObject() {
    InitErrorManager(err_);
    info_.err = &err_.pub;
  }
  ~LibjpegObject() { Destroy(); }

  Info info_{};

 private:
  void Destroy() noexcept {
    if (!destroyed_) DestroyFn(&info_);
    destroyed_ = true;
  }

  ErrorManager err_{};
  bool destroyed_ = false;
};

// Owns a decompressor with its source manager; going out of scope releases
// everything the library holds.
class Decompressor : public LibjpegObject<jpeg_decompress_struct, jpeg_destroy_decompress> {
 public:
  Decompressor(const std::uint8_t* data, std::size_t size) {
    if (!GuardedCreateDecompress(&info_)) Fail();
    src_.pub.init_source = InitSource;
    src_.pub.fill_input_buffer = FillInputBuffer;
    src_.pub.skip_input_data = SkipInputData;
    src_.pub.resync_to_restart = jpeg_resync_to_restart;
    src_.pub.term_source = TermSource;
    src_.pub.next_input_byte = nullptr;
    src_.pub.bytes_in_buffer = 0;
    src_.data = data;
    src_.size = size;
    src_.position = 0;
    src_.started = false;
    info_.src = &src_.pub;
    progress_.progress_monitor = LimitScans;
    info_.progress = &progress_;
  }

 private:
  SourceManager src_{};
  jpeg_progress_mgr progress_{};
};

// Owns a compressor with its destination manager over `out`.
class Compressor : public LibjpegObject<jpeg_compress_struct, jpeg_destroy_compress> {
 public:
  explicit Compressor(std::vector<std::uint8_t>* out) {
    if (!GuardedCreateCompress(&info_)) Fail();
    dest_.pub.init_destination = InitDestination;
    dest_.pub.empty_output_buffer = EmptyOutputBuffer;
    dest_.pub.term_destination = TermDestination;
    dest_.out = out;
    info_.dest = &dest_.pub;
  }

 private:
  DestinationManager dest_{};
};

// What a multi-scan decode keeps in coefficient arrays on top of the bitmap:
// one 8x8 block of 16-bit coefficients per block of every component, rounded
// up to whole MCUs, as the library's full-image buffer holds them.
std::size_t CoefficientBytes(j_decompress_ptr cinfo, bool multipleScans) {
  if (!multipleScans && !cinfo->buffered_image) return 0;
  std::size_t total = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const std::size_t h = static_cast<std::size_t>(std::max(comp.h_samp_factor, 1));
    const std::size_t v = static_cast<std::size_t>(std::max(comp.v_samp_factor, 1));
    const std::size_t wide = (comp.width_in_blocks + h - 1) / h * h;
    const std::size_t high = (comp.height_in_blocks + v - 1) / v * v;
    const std::size_t blocks = CheckedImageBytes(wide, high);
    const std::size_t bytes = CheckedImageBytes(blocks, sizeof(JBLOCK));
    if (bytes > SIZE_MAX - total) throw EOutOfMemory("Out of memory");
    total += bytes;
  }
  return total;
}

std::vector<JSAMPROW> RowPointers(TBitmap& bitmap) {
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(bitmap.Height()));
  for (int y = 0; y < bitmap.Height(); ++y) rows[static_cast<std::size_t>(y)] = bitmap.ScanLine(y);
  return rows;
}

// The stored JPEG bytes: a file read into a block of its own (neither
// zero-filled first nor copied after), or bytes handed over or encoded as a
// vector.
class StoredBytes {
 public:
  StoredBytes() = default;
  explicit StoredBytes(std::vector<std::uint8_t> bytes) : vector_(std::move(bytes)), inVector_(true) {}
  StoredBytes(ZeroedBuffer block, std::size_t size) : block_(std::move(block)), size_(size), inVector_(false) {}

  const std::uint8_t* data() const noexcept { return inVector_ ? vector_.data() : block_.get(); }
  std::size_t size() const noexcept { return inVector_ ? vector_.size() : size_; }
  bool empty() const noexcept { return size() == 0; }

  // The bytes as a vector. A block is copied once and kept as it is, since
  // a decoder may be reading it.
  const std::vector<std::uint8_t>& Vector() {
    if (!inVector_ && copy_.size() != size_) copy_.assign(block_.get(), block_.get() + size_);
    return inVector_ ? vector_ : copy_;
  }

 private:
  std::vector<std::uint8_t> vector_;
  ZeroedBuffer block_;
  std::size_t size_ = 0;
  bool inVector_ = true;
  std::vector<std::uint8_t> copy_;
};

using SharedBytes = std::shared_ptr<const StoredBytes>;

// How the decoder is set for a file, after its header.
struct DecodeSetup {
  bool quantize = false;  // one component: 236 gray levels, 8 bits per pixel
  bool cmyk = false;      // four components, converted here
};

// Reads the header and sets the decode parameters of this system; raises
// EOutOfMemory when the decoded picture (with the coefficients a multi-scan
// decode keeps) does not fit in the budget (one read now when none is given).
DecodeSetup PrepareDecode(Decompressor& dec, const std::optional<MemoryBudget>& budget) {
  j_decompress_ptr d = dec.get();
  bool multipleScans = false;
  if (!GuardedReadHeader(d, &multipleScans)) dec.Fail();

  d->scale_num = 1;
  d->scale_denom = 1;
  d->do_block_smoothing = TRUE;
  // A one-component file always has grayscale output and is quantized to
  // the 236 gray levels; four components come out as CMYK and are converted
  // below; everything else goes straight to blue, green, red.
  DecodeSetup setup;
  setup.quantize = d->out_color_space == JCS_GRAYSCALE;
  setup.cmyk = d->out_color_space == JCS_CMYK;
  if (setup.quantize) {
    d->quantize_colors = TRUE;
    d->desired_number_of_colors = kGrayLevels;
  } else if (!setup.cmyk) {
    d->out_color_space = JCS_EXT_BGR;
  }

  const TPixelFormat format = setup.quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
  const std::size_t bitmapBytes = CheckedImageBytes(TBitmap::StrideFor(static_cast<int>(d->image_width), format),
                                                    d->image_height);
  const std::size_t coefficientBytes = CoefficientBytes(d, multipleScans);
  if (coefficientBytes > SIZE_MAX - bitmapBytes) throw EOutOfMemory("Out of memory");
  if (budget)
    budget->Require(bitmapBytes + coefficientBytes);
  else
    EnsureAllocatable(bitmapBytes + coefficientBytes);
  return setup;
}

// One pass of the decoder over a colour file, rows handed out as asked.
class JpegRowReader final : public TRowReader {
 public:
  JpegRowReader(SharedBytes bytes, const std::optional<MemoryBudget>& budget)
      : bytes_(std::move(bytes)), dec_(bytes_->data(), bytes_->size()) {
    PrepareDecode(dec_, budget);
    if (!GuardedStartDecompress(dec_.get())) dec_.Fail();
  }

  void Read(std::uint8_t* const* rows, int count) override {
    if (count <= 0) return;
    if (!GuardedReadRows(dec_.get(), const_cast<JSAMPROW*>(rows), static_cast<JDIMENSION>(count))) dec_.Fail();
  }
  // Skipping to the bottom would let the library take the image as done
  // without reading the rest of the file, so the last row is always read:
  // the end of the entropy data and the markers up to the end of the image
  // are then checked exactly as in a whole decode.
  void Skip(int count) override {
    if (count <= 0) return;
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

  SharedBytes bytes_;  // first: outlives the decompressor reading it
  Decompressor dec_;
  std::vector<JSAMPLE> scratch_;  // the last row, read only to reach the end
};

// The stored bytes of a colour file as pixels still to be decoded.
class JpegRowSource final : public TRowSource {
 public:
  JpegRowSource(SharedBytes bytes, std::optional<MemoryBudget> budget)
      : bytes_(std::move(bytes)), budget_(budget) {}
  std::unique_ptr<TRowReader> Open() const override { return std::make_unique<JpegRowReader>(bytes_, budget_); }

 private:
  SharedBytes bytes_;
  std::optional<MemoryBudget> budget_;
};

// Decodes into `target`. A colour file becomes a bitmap whose pixels are
// decoded when they are first needed, so that what is done to it next decides
// how much of the picture is ever laid out in memory; the header, the
// parameters and the memory check come first, as for a full decode. Grayscale
// and four-component files are decoded at once.
void Decode(const SharedBytes& bytes, TBitmap& target, const FramePool* pool) {
  Decompressor dec(bytes->data(), bytes->size());
  j_decompress_ptr d = dec.get();
  std::optional<MemoryBudget> budget;
  if (pool) budget = pool->Budget();
  const DecodeSetup setup = PrepareDecode(dec, budget);
  if (!setup.quantize && !setup.cmyk) {
    const int width = static_cast<int>(d->image_width);
    const int height = static_cast<int>(d->image_height);
    target.SetSource(std::make_shared<JpegRowSource>(bytes, budget), width, height,
                     pool ? pool->Lender() : FrameLender());
    return;
  }

  if (!GuardedStartDecompress(d)) dec.Fail();

  TBitmap bitmap;
  bitmap.SetPixelFormat(setup.quantize ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
  bitmap.SetSize(static_cast<int>(d->output_width), static_cast<int>(d->output_height));
  if (setup.quantize) {
    std::vector<TColorEntry> palette(static_cast<std::size_t>(d->actual_number_of_colors));
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const std::uint8_t v = d->colormap[0][i];  // one component: a gray map
      palette[i] = {v, v, v, 0};
    }
    bitmap.SetPalette(std::move(palette));
  }

  std::vector<JSAMPROW> rows = RowPointers(bitmap);
  if (setup.cmyk) {
    const int bandRows = std::max(d->rec_outbuf_height, 1);
    const std::size_t bandStride = CheckedImageBytes(d->output_width, 4);
    std::vector<JSAMPLE> band(CheckedImageBytes(bandStride, static_cast<std::size_t>(bandRows)));
    std::vector<JSAMPROW> bandRowPointers(static_cast<std::size_t>(bandRows));
    for (std::size_t i = 0; i < bandRowPointers.size(); ++i) bandRowPointers[i] = band.data() + i * bandStride;
    if (!GuardedReadCmykRows(d, bandRowPointers.data(), bandRows, rows.data())) dec.Fail();
  } else {
    if (!GuardedReadRows(d, rows.data(), d->output_height)) dec.Fail();
  }
  if (!GuardedFinishDecompress(d)) dec.Fail();
  target.Assign(std::move(bitmap));
}

std::vector<std::uint8_t> Encode(const TBitmap& bitmap, int quality, bool progressive) {
  // The library takes three components only: an 8-bit bitmap goes through a
  // 24-bit work copy of its table colours.
  TBitmap work;
  const TBitmap* source = &bitmap;
  if (bitmap.PixelFormat() == TPixelFormat::pf8bit) {
    work.AssignAs24Bit(bitmap);
    source = &work;
  }

  std::vector<std::uint8_t> out;
  // Room for a typical result up front: the pages are only touched as the
  // encoder fills them, and the output is not copied again as it grows.
  out.reserve(std::max<std::size_t>(kChunkSize, static_cast<std::size_t>(source->Width()) *
                                                    static_cast<std::size_t>(source->Height()) / 2));
  Compressor comp(&out);
  j_compress_ptr c = comp.get();
  c->image_width = static_cast<JDIMENSION>(source->Width());
  c->image_height = static_cast<JDIMENSION>(source->Height());
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  if (!GuardedSetParameters(c, quality, progressive)) comp.Fail();
  // Rows go to the library a band at a time, formed as they are needed from
  // whatever the bitmap holds; the library only reads them.
  TBitmapRows rows(*source);
  if (!GuardedStartCompress(c)) comp.Fail();
  while (rows.RowsLeft() > 0) {
    const int n = std::min(rows.RowsLeft(), TBitmapRows::kBandRows);
    const std::uint8_t* const* band = rows.Next(n);
    if (!GuardedWriteRows(c, const_cast<JSAMPROW*>(band), static_cast<JDIMENSION>(n))) comp.Fail();
  }
  if (!GuardedFinishCompress(c)) comp.Fail();
  return out;
}

}  // namespace

struct TJPEGImage::State {
  // Stored data: the JPEG bytes (a buffer exists once loaded or encoded,
  // possibly empty), image size and grayscale flag. A bitmap whose pixels
  // are still to be decoded shares the bytes it decodes.
  std::shared_ptr<StoredBytes> bytes = std::make_shared<StoredBytes>();
  bool hasBuffer = false;
  int width = 0;
  int height = 0;
  bool grayscale = false;

  // Present after taking a bitmap (and after encoding one).
  TBitmap decoded;
  bool hasDecoded = false;

  int quality = 90;
  bool progressive = false;
  FramePool* pool = nullptr;  // not owned

  void ReplaceData(StoredBytes data) {
    bytes = std::make_shared<StoredBytes>(std::move(data));
    hasBuffer = true;
    width = height = 0;
    grayscale = false;
    decoded.Clear();
    hasDecoded = false;
  }

  void ReadHeader() {
    if (bytes->empty()) return;  // the error shows at decode
    Decompressor dec(bytes->data(), bytes->size());
    j_decompress_ptr d = dec.get();
    bool multipleScans = false;
    if (!GuardedReadHeader(d, &multipleScans)) dec.Fail();
    width = static_cast<int>(d->image_width);
    height = static_cast<int>(d->image_height);
    grayscale = d->jpeg_color_space == JCS_GRAYSCALE;
    progressive = multipleScans;
  }

  void EncodeIfNeeded() {
    if (hasBuffer) return;
    std::vector<std::uint8_t> encoded;
    if (hasDecoded && !decoded.Empty()) encoded = Encode(decoded, quality, progressive);
    bytes = std::make_shared<StoredBytes>(std::move(encoded));
    hasBuffer = true;
    width = decoded.Width();
    height = decoded.Height();
  }

  void TakeBitmap() {
    bytes = std::make_shared<StoredBytes>();
    hasBuffer = false;
    width = height = 0;
    grayscale = false;
    hasDecoded = true;
  }
};

TJPEGImage::TJPEGImage() : state_(std::make_unique<State>()) {}
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::SetFramePool(FramePool* pool) noexcept { state_->pool = pool; }
void TJPEGImage::SetCompressionQuality(int quality) { state_->quality = quality; }
int TJPEGImage::CompressionQuality() const noexcept { return state_->quality; }
bool TJPEGImage::ProgressiveEncoding() const noexcept { return state_->progressive; }

namespace {

// The whole file in memory.
StoredBytes LoadFileBytes(const std::string& path) {
  FileContent content;
  switch (ReadWholeFile(path, content)) {
    case ReadOutcome::Ok: return StoredBytes(std::move(content.bytes), content.size);
    case ReadOutcome::ReadFailed: throw EInOutError("Stream read error");
    case ReadOutcome::Missing:
    case ReadOutcome::CannotOpen: break;
  }
  throw EFOpenError("Cannot open file " + path);
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& path) {
  StoredBytes data = LoadFileBytes(path);
  state_->ReplaceData(std::move(data));
  state_->ReadHeader();
}

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes) {
  state_->ReplaceData(StoredBytes(std::move(bytes)));
  state_->ReadHeader();
}

void TJPEGImage::AssignTo(TBitmap& target) {
  if (state_->hasDecoded) {
    target.Assign(state_->decoded);
    return;
  }
  // Decoding goes straight into the target: the object keeps its bytes and
  // would decode them again to the same pixels, so holding a second copy of
  // the picture here would only cost memory.
  Decode(state_->bytes, target, state_->pool);
}

void TJPEGImage::Assign(const TBitmap& source) {
  TBitmap copy;
  copy.Assign(source);
  Assign(std::move(copy));
}

void TJPEGImage::Assign(TBitmap&& source) {
  if (&source != &state_->decoded) state_->decoded.Assign(std::move(source));
  state_->TakeBitmap();
}

bool TJPEGImage::SaveToFile(const std::string& path, OutputMode mode) {
  state_->EncodeIfNeeded();
  return WriteFileAtomically(path, state_->bytes->data(), state_->bytes->size(), mode);
}

const std::vector<std::uint8_t>& TJPEGImage::Data() {
  state_->EncodeIfNeeded();
  return state_->bytes->Vector();
}

bool TJPEGImage::HasData() const noexcept { return state_->hasBuffer; }

}  // namespace plorix
