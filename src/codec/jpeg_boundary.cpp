#include "codec/jpeg_boundary.h"

#include <algorithm>
#include <csetjmp>
#include <string>

#include <jerror.h>

#include "codec/jpeg_errors.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

// Every guard below is a small function that holds no object with a
// destructor and touches no local changed after its setjmp once the jump has
// come back; the library struct is reached through the pointer it was given.

JpegErrorManager* ErrorOf(j_common_ptr cinfo) { return reinterpret_cast<JpegErrorManager*>(cinfo->err); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  JpegErrorManager* err = ErrorOf(cinfo);
  err->code = err->pub.msg_code;
  std::longjmp(err->jump, 1);
}

// Warnings (a file cut short, damaged entropy data) are never printed (a
// decoder may note them: SetWarnings), nor are traces: decoding goes on.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void ResetErrorManager(j_common_ptr cinfo) {
  cinfo->err->msg_code = 0;
  cinfo->err->num_warnings = 0;
}

void InitErrorManager(JpegErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.pub.reset_error_mgr = ResetErrorManager;
  err.code = 0;
}

template <class Info>
j_common_ptr Common(Info* cinfo) {
  return reinterpret_cast<j_common_ptr>(cinfo);
}

bool GuardedCreateDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_create_decompress(cinfo);
  return true;
}

bool GuardedCreateCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

// ---- source manager over bytes in memory ------------------------------------

constexpr std::size_t kChunkSize = 4096;
const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

struct JpegSourceManager {
  jpeg_source_mgr pub;  // first: libjpeg sees only this part
  const JOCTET* data;
  std::size_t size;
  std::size_t position;
  bool started;  // some bytes have been handed to the library
};

namespace {

using Source = JpegSourceManager;

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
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
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  std::size_t remaining = static_cast<std::size_t>(count);
  while (remaining > src->pub.bytes_in_buffer) {
    remaining -= src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += remaining;
  src->pub.bytes_in_buffer -= remaining;
}

void TermSource(j_decompress_ptr) {}

// ---- destination manager through a sink ------------------------------------------

// The encoder's bytes gather here and go to the sink a buffer at a time: large
// enough that a file is written in few calls, small enough to be no second
// copy of the output.
constexpr std::size_t kOutputBuffer = std::size_t{64} << 10;

}  // namespace

struct JpegDestinationManager {
  jpeg_destination_mgr pub;  // first: libjpeg sees only this part
  JpegOutputSink* sink;
  std::unique_ptr<JOCTET[]> buffer;
};

namespace {

using Destination = JpegDestinationManager;

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer.get();
  dest->pub.free_in_buffer = kOutputBuffer;
}

// A sink that cannot take the bytes is the library's write error; the owner
// then raises what the sink met.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  if (!dest->sink->Put(dest->buffer.get(), kOutputBuffer)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->pub.next_output_byte = dest->buffer.get();
  dest->pub.free_in_buffer = kOutputBuffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  const std::size_t count = kOutputBuffer - dest->pub.free_in_buffer;
  if (count != 0 && !dest->sink->Put(dest->buffer.get(), count)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

// ---- owners ---------------------------------------------------------------------------

template <class Info>
JpegObject<Info>::JpegObject() noexcept {
  InitErrorManager(err_);
  info_.err = &err_.pub;
}

template <class Info>
void JpegObject<Info>::RaiseJpegError(std::source_location where) {
  throw EJPEG(JpegErrorNumber(err_.code), where);
}

template class JpegObject<jpeg_decompress_struct>;
template class JpegObject<jpeg_compress_struct>;

JpegDecompressor::JpegDecompressor(const std::uint8_t* data, std::size_t size)
    : src_(std::make_unique<JpegSourceManager>()) {
  // Destroying what a failed create left is safe: the library checks.
  if (!GuardedCreateDecompress(&info_)) Fail();
  src_->pub.init_source = InitSource;
  src_->pub.fill_input_buffer = FillInputBuffer;
  src_->pub.skip_input_data = SkipInputData;
  src_->pub.resync_to_restart = jpeg_resync_to_restart;
  src_->pub.term_source = TermSource;
  src_->pub.next_input_byte = nullptr;
  src_->pub.bytes_in_buffer = 0;
  src_->data = data;
  src_->size = size;
  src_->position = 0;
  src_->started = false;
  info_.src = &src_->pub;
}

JpegDecompressor::~JpegDecompressor() {
  if (!destroyed_) jpeg_destroy_decompress(&info_);
}

void JpegDecompressor::SetProgressMonitor(void (*monitor)(j_common_ptr)) noexcept {
  progress_.progress_monitor = monitor;
  info_.progress = &progress_;
}

void JpegDecompressor::Fail(std::source_location where) {
  if (!destroyed_) jpeg_destroy_decompress(&info_);
  destroyed_ = true;
  RaiseJpegError(where);
}

JpegCompressor::JpegCompressor(JpegOutputSink& sink) : dest_(std::make_unique<JpegDestinationManager>()) {
  dest_->buffer = std::make_unique_for_overwrite<JOCTET[]>(kOutputBuffer);
  dest_->pub.init_destination = InitDestination;
  dest_->pub.empty_output_buffer = EmptyOutputBuffer;
  dest_->pub.term_destination = TermDestination;
  dest_->sink = &sink;
  if (!GuardedCreateCompress(&info_)) Fail();
  info_.dest = &dest_->pub;
}

JpegCompressor::~JpegCompressor() {
  if (!destroyed_) jpeg_destroy_compress(&info_);
}

void JpegCompressor::Fail(std::source_location where) {
  if (!destroyed_) jpeg_destroy_compress(&info_);
  destroyed_ = true;
  if (std::exception_ptr failure = dest_->sink->Failure()) std::rethrow_exception(failure);
  RaiseJpegError(where);
}

// ---- guarded calls -------------------------------------------------------------------------

bool GuardedReadHeader(j_decompress_ptr cinfo, bool* multipleScans) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_read_header(cinfo, TRUE);
  *multipleScans = jpeg_has_multiple_scans(cinfo);
  return true;
}

bool GuardedStartDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_start_decompress(cinfo);
  return true;
}

bool GuardedReadRows(j_decompress_ptr cinfo, JSAMPROW* rows, JDIMENSION count) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  JDIMENSION done = 0;
  while (done < count && cinfo->output_scanline < cinfo->output_height)
    done += jpeg_read_scanlines(cinfo, rows + done, count - done);
  return true;
}

bool GuardedSkipRows(j_decompress_ptr cinfo, JDIMENSION count) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  JDIMENSION done = 0;
  while (done < count && cinfo->output_scanline < cinfo->output_height) {
    const JDIMENSION skipped = jpeg_skip_scanlines(cinfo, count - done);
    if (skipped == 0) break;
    done += skipped;
  }
  return true;
}

bool GuardedFinishDecompress(j_decompress_ptr cinfo) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_finish_decompress(cinfo);
  return true;
}

bool GuardedSetParameters(j_compress_ptr cinfo, int quality, bool progressive) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(cinfo);
  return true;
}

bool GuardedStartCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool GuardedWriteRows(j_compress_ptr cinfo, JSAMPROW* rows, JDIMENSION count) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  JDIMENSION done = 0;
  while (done < count) done += jpeg_write_scanlines(cinfo, rows + done, count - done);
  return true;
}

bool GuardedWriteMarker(j_compress_ptr cinfo, int code, const std::uint8_t* data, unsigned size) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_write_marker(cinfo, code, data, size);
  return true;
}

bool GuardedFinishCompress(j_compress_ptr cinfo) {
  if (setjmp(ErrorOf(Common(cinfo))->jump)) return false;
  jpeg_finish_compress(cinfo);
  return true;
}

// ---- warnings noted -------------------------------------------------------------------

static_assert(JMSG_LASTMSGCODE <= 256, "JpegWarnings holds codes below 256");

void JpegWarnings::Add(int libraryCode) noexcept {
  if (libraryCode < 0 || libraryCode >= 64 * kWords) return;
  const auto bit = static_cast<unsigned>(libraryCode);
  seen_[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
}

std::vector<int> JpegWarnings::Codes() const {
  std::vector<int> codes;
  for (int word = 0; word < kWords; ++word) {
    const std::uint64_t bits = seen_[static_cast<std::size_t>(word)].load(std::memory_order_relaxed);
    for (int bit = 0; bit < 64; ++bit)
      if (bits >> bit & 1) codes.push_back(64 * word + bit);
  }
  return codes;
}

void JpegWarnings::Emit(j_common_ptr cinfo, int level) noexcept {
  JpegErrorManager* err = ErrorOf(cinfo);
  if (level < 0 && err->warnings) err->warnings->Add(err->pub.msg_code);
}

}  // namespace plorix
