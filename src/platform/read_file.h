// The whole of a file in memory: how the codec loads a picture and how the
// settings file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/memory.h"

namespace plorix {

enum class ReadOutcome {
  Ok,
  Missing,     // no entry of that name
  CannotOpen,  // it cannot be opened, or it is a folder
  ReadFailed,  // a read failed midway
};

struct FileContent {
  ZeroedBuffer bytes;  // from AllocateUninitialized; at least one byte longer than `size`
  std::size_t size = 0;
};

// Reads the regular file at `path` into `content` (replaced); anything else
// (a folder, a FIFO, a device) gives CannotOpen, never waiting for a writer.
// At most `most` bytes are read: a file larger than that, by its size before
// the read or by growing during it, raises EOutOfMemory, the former before
// anything is allocated. Callers pass the memory they may use.
ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, std::size_t most);

// For the platform layers: fills `content` from an open file through
// `readSome`, which reads into (at, room) and gives the bytes read, 0 at the
// end, or -1 when the read failed. `expected` is the size the file claims;
// `most` as for ReadWholeFile.
using ReadSomeFn = std::function<std::ptrdiff_t(std::uint8_t* at, std::size_t room)>;
ReadOutcome ReadAll(std::uint64_t expected, std::size_t most, const ReadSomeFn& readSome, FileContent& content);

}  // namespace plorix
