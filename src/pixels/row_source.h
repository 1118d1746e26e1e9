// Where rows of pixels come from when they are not laid out in memory: a
// source (a JPEG file's bytes, in the codec) opened for one pass at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace plorix {

// One pass over the rows of a 24-bit image held elsewhere (a JPEG decoder),
// top row first. Rows receive three bytes per pixel and nothing beyond.
class TRowReader {
 public:
  virtual ~TRowReader() = default;
  // The next `count` rows into rows[0] .. rows[count-1].
  virtual void Read(std::uint8_t* const* rows, int count) = 0;
  // Passes over the next `count` rows; the rows read after them are the same
  // bytes as without skipping.
  virtual void Skip(int count) = 0;
  // After the last row has been read or skipped (rows left are passed over
  // first): reads the rest of the file, so that a damaged end fails here
  // exactly as it fails a whole decode.
  virtual void Finish() = 0;
};

// Where the pixels of a bitmap still to be decoded come from. Immutable:
// every pass gives the same rows, so bitmaps may share one source.
class TRowSource {
 public:
  virtual ~TRowSource() = default;
  virtual std::unique_ptr<TRowReader> Open() const = 0;
};

}  // namespace plorix
