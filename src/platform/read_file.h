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

// What may be read: a picture may also come from a pipe or a device; the
// settings file must be a file on a disk (a FIFO or /dev/zero in its place
// would hold the program up).
enum class ReadFrom { AnyFile, RegularFileOnly };

// Reads the file into `content` (replaced); with RegularFileOnly anything
// else gives CannotOpen. The memory check of AllocateUninitialized applies,
// so a file too large raises EOutOfMemory.
ReadOutcome ReadWholeFile(const std::string& path, FileContent& content,
                          ReadFrom from = ReadFrom::AnyFile);

// For the platform layers: fills `content` from an open file through
// `readSome`, which reads into (at, room) and gives the bytes read, 0 at the
// end, or -1 when the read failed. `expected` is the size the file claims
// (0 when it claims none).
using ReadSomeFn = std::function<std::ptrdiff_t(std::uint8_t* at, std::size_t room)>;
ReadOutcome ReadAll(std::size_t expected, const ReadSomeFn& readSome, FileContent& content);

}  // namespace plorix
