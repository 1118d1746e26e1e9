// The whole of a file in memory: how the codec loads a picture and how the
// settings file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "os/memory.h"

namespace plorix {

enum class ReadOutcome {
  Ok,
  Missing,     // no entry of that name
  CannotOpen,  // it cannot be opened, or it is a folder
  ReadFailed,  // a read failed midway
};

struct FileContent {
  MemoryBlock bytes;  // from AllocateUninitialized; at least one byte longer than `size`
  std::size_t size = 0;
};

// Reads the regular file at `path` into `content` (replaced); anything else
// (a folder, a FIFO, a device) gives CannotOpen, never waiting for a writer.
// At most `most` bytes are read: a file larger than that, by its size before
// the read or by growing during it, raises EOutOfMemory, the former before
// anything is allocated. Callers pass the memory they may use.
ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, std::size_t most);

// Where a file's content ends, as judged from its first bytes: nothing is
// known yet, it ends after `length` bytes (what follows is never wanted), or
// only the file's end ends it.
struct ContentEnd {
  enum class Kind { NotYet, At, FileEnd } kind = Kind::NotYet;
  std::size_t length = 0;  // with At
};
// Asked after each read with every byte read so far (the same bytes and more
// each time) until it says At or FileEnd.
using ContentEndFn = std::function<ContentEnd(std::span<const std::uint8_t> read)>;

// The same for a file whose content may end before the file does: reading
// stops once `end` knows where, and only that content is kept. A file
// larger than `most` is then no fault by its size alone: EOutOfMemory comes
// when its content, not its size, passes `most`.
ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, std::size_t most, const ContentEndFn& end);

// The same into a text that has room for `spare` more bytes afterwards, so
// that a text edited in place is not copied to grow (the settings file).
ReadOutcome ReadWholeFile(const std::string& path, std::string& text, std::size_t most, std::size_t spare);

// For the platform layers. The storage a read fills: Grow gives room for
// `capacity` bytes that keeps the `have` bytes read so far (raises
// EOutOfMemory when it cannot be had).
using GrowFn = std::function<std::uint8_t*(std::size_t capacity, std::size_t have)>;
// Reads a regular file, as ReadWholeFile describes, into what `grow` gives;
// `*size` is the number of bytes kept. `end` may be empty: the whole file.
ReadOutcome ReadRegularFile(const std::string& path, std::size_t most, const GrowFn& grow, std::size_t* size,
                            const ContentEndFn& end = nullptr);

// Fills the storage from an open file through `readSome`, which reads into
// (at, room) and gives the bytes read, 0 at the end, or -1 when the read
// failed. `expected` is the size the file claims; `most` and `end` as for
// ReadWholeFile (`end` may be empty).
using ReadSomeFn = std::function<std::ptrdiff_t(std::uint8_t* at, std::size_t room)>;
ReadOutcome ReadAll(std::uint64_t expected, std::size_t most, const ReadSomeFn& readSome, const GrowFn& grow,
                    std::size_t* size, const ContentEndFn& end = nullptr);

}  // namespace plorix
