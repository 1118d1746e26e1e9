#include "platform/read_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plorix {

ReadOutcome ReadAll(std::size_t expected, const ReadSomeFn& readSome, FileContent& content) {
  constexpr std::size_t kMinimumBlock = 4096;
  // One byte more than the file holds, so that the read telling the end of
  // the file needs no larger block.
  std::size_t capacity = std::max<std::size_t>(expected + 1, kMinimumBlock);
  ZeroedBuffer data = AllocateUninitialized(capacity);
  std::size_t have = 0;
  for (;;) {
    if (have == capacity) {
      // The file grew since its size was taken (or claims none): keep reading.
      ZeroedBuffer larger = AllocateUninitialized(CheckedImageBytes(capacity, 2));
      std::memcpy(larger.get(), data.get(), have);
      data = std::move(larger);
      capacity *= 2;
    }
    const std::ptrdiff_t n = readSome(data.get() + have, capacity - have);
    if (n < 0) return ReadOutcome::ReadFailed;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  content.bytes = std::move(data);
  content.size = have;
  return ReadOutcome::Ok;
}

}  // namespace plorix
