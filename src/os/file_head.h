// The first bytes of a file, for a look at its header before the whole file
// is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plorix {

// Reads up to `most` bytes from the start of the regular file at `path` into
// `head` (replaced) and gives the file's size in `size`. False, with both
// empty, when it is no regular file or cannot be opened; never waits for a
// writer (a FIFO put in a file's place is not read).
bool ReadFileHead(const std::string& path, std::size_t most, std::vector<std::uint8_t>* head, std::uint64_t* size);

}  // namespace plorix
