// The boundary to libjpeg: the owners of a decompressor and a compressor,
// their source and destination managers, the error manager, and one guard per
// library call. libjpeg reports a fatal condition by calling error_exit, which
// must not return; throwing there would unwind through the library's C frames.
// So error_exit records the code and jumps back to the guard that made the
// call; the guard returns false and the C++ caller calls Fail(), which
// destroys the library object and raises the system's exception. This is the
// one place that uses setjmp.
#pragma once

#include <array>
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <exception>
#include <memory>
#include <source_location>
#include <vector>

#include <jpeglib.h>

namespace plorix {

// ---- error manager -----------------------------------------------------------

// The warnings the library raised while decoding one file's bytes (data that
// ended early, corrupt data skipped): which conditions, not how often, since
// the same bytes may be decoded more than once. Decoders on any thread add
// to it; Codes is read once they are done.
class JpegWarnings {
 public:
  void Add(int libraryCode) noexcept;
  // The library's message codes, ascending.
  std::vector<int> Codes() const;
  // The library's emit_message for a decoder whose warnings go to the log
  // its error manager names.
  static void Emit(j_common_ptr cinfo, int level) noexcept;

 private:
  static constexpr int kWords = 4;  // room for every message code (below 256)
  std::array<std::atomic<std::uint64_t>, kWords> seen_{};
};

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first: libjpeg sees only this part
  std::jmp_buf jump;
  int code;
  JpegWarnings* warnings;  // where warnings are noted (SetWarnings); none when null
};

// ---- where an encoder's bytes go -----------------------------------------------

// Takes the encoder's output a buffer at a time. Put never raises: it reports
// a failure by returning false and keeps what it would have raised, so that
// the compressor's owner raises it once the library object is gone.
class JpegOutputSink {
 public:
  virtual ~JpegOutputSink() = default;
  virtual bool Put(const std::uint8_t* data, std::size_t size) noexcept = 0;
  // The failure Put met, or null.
  std::exception_ptr Failure() const noexcept { return failure_; }

 protected:
  std::exception_ptr failure_;
};

// ---- owners of the library objects -----------------------------------------------

// The managers libjpeg calls back for input and output (defined beside those
// callbacks).
struct JpegSourceManager;
struct JpegDestinationManager;

// What both library objects share: the error manager at a stable address
// beside the library struct, and the rule that the struct is destroyed before
// the error that stopped it is raised.
template <class Info>
class JpegObject {
 public:
  JpegObject(const JpegObject&) = delete;
  JpegObject& operator=(const JpegObject&) = delete;

  Info* get() noexcept { return &info_; }

 protected:
  JpegObject() noexcept;
  ~JpegObject() = default;

  [[noreturn]] void RaiseJpegError(std::source_location where);

  Info info_{};
  JpegErrorManager err_{};
  bool destroyed_ = false;
};

// Owns a decompressor reading `size` bytes at `data` (which must outlive it),
// in chunks of 4096 bytes; a source cut short ends in an end-of-image marker.
class JpegDecompressor : public JpegObject<jpeg_decompress_struct> {
 public:
  JpegDecompressor(const std::uint8_t* data, std::size_t size);
  ~JpegDecompressor();

  // Called by the library on every input step; it may stop the decode by
  // calling error_exit with a message code set (never by raising).
  void SetProgressMonitor(void (*monitor)(j_common_ptr)) noexcept;
  // Notes the library's warnings in `warnings` (must outlive this object).
  void SetWarnings(JpegWarnings* warnings) noexcept {
    err_.warnings = warnings;
    err_.pub.emit_message = JpegWarnings::Emit;
  }

  // Destroys the library object, then raises EJPEG "JPEG error #%d".
  [[noreturn]] void Fail(std::source_location where = std::source_location::current());

 private:
  std::unique_ptr<JpegSourceManager> src_;
  jpeg_progress_mgr progress_{};
};

// Owns a compressor writing through a buffer of 64 KiB into `sink` (which
// must outlive it).
class JpegCompressor : public JpegObject<jpeg_compress_struct> {
 public:
  explicit JpegCompressor(JpegOutputSink& sink);
  ~JpegCompressor();

  // Destroys the library object, then raises what the sink met, or else
  // EJPEG "JPEG error #%d".
  [[noreturn]] void Fail(std::source_location where = std::source_location::current());

 private:
  std::unique_ptr<JpegDestinationManager> dest_;
};

// ---- guarded library calls: false after a fatal condition ---------------------

// Reads the header, requiring an image; `multipleScans` tells whether the
// file has more than one scan (progressive, or components in separate
// sequential scans).
bool GuardedReadHeader(j_decompress_ptr cinfo, bool* multipleScans);
bool GuardedStartDecompress(j_decompress_ptr cinfo);
// Reads rows into rows[0] .. rows[count-1] until `count` are read or the
// image ends; the library fills as many per call as suits it.
bool GuardedReadRows(j_decompress_ptr cinfo, JSAMPROW* rows, JDIMENSION count);
// Passes over rows without colour conversion or upsampling where the library
// can; the rows read afterwards are the bytes a full decode gives.
bool GuardedSkipRows(j_decompress_ptr cinfo, JDIMENSION count);
bool GuardedFinishDecompress(j_decompress_ptr cinfo);

bool GuardedSetParameters(j_compress_ptr cinfo, int quality, bool progressive);
bool GuardedStartCompress(j_compress_ptr cinfo);
bool GuardedWriteRows(j_compress_ptr cinfo, JSAMPROW* rows, JDIMENSION count);
// Writes one marker segment; between GuardedStartCompress and the first rows.
bool GuardedWriteMarker(j_compress_ptr cinfo, int code, const std::uint8_t* data, unsigned size);
bool GuardedFinishCompress(j_compress_ptr cinfo);

}  // namespace plorix
