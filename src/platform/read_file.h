// The whole of a file in memory: how the codec loads a picture and how the
// settings file is read.
#pragma once

#include <cstddef>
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

// Reads the file into `content` (replaced). The memory check of
// AllocateUninitialized applies, so a file too large raises EOutOfMemory.
ReadOutcome ReadWholeFile(const std::string& path, FileContent& content);

}  // namespace plorix
