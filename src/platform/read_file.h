// Reading a whole file into memory in one go: the JPEG sources and the
// settings file both read this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace plorix {

// A file's whole content, in a block of its own: neither zero-filled first
// nor copied after the read.
struct FileBytes {
  ZeroedBuffer block;
  std::size_t size = 0;

  const std::uint8_t* data() const noexcept { return block.get(); }
  std::string_view View() const noexcept {
    return {reinterpret_cast<const char*>(block.get()), size};
  }
};

enum class ReadFileResult {
  Ok,
  Missing,     // no such name
  CannotOpen,  // it cannot be opened, or it is a folder (or, asked for, no regular file)
  ReadFailed,  // it opened but a read failed
};

enum class FileKinds {
  Regular,         // anything but a regular file is not read (a FIFO would block)
  AnyButFolders,   // devices and pipes are read to their end too
};

// Reads the file at `path` into `out` (emptied first). Reads on past the size
// seen at opening when the file grows meanwhile. Raises EOutOfMemory only
// when the block cannot be had.
ReadFileResult ReadWholeFile(const std::string& path, FileKinds kinds, FileBytes& out);

}  // namespace plorix
