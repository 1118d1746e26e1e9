#include "platform/read_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace plorix {

ReadOutcome ReadAll(std::uint64_t expected, std::size_t most, const ReadSomeFn& readSome, FileContent& content) {
  if (expected > most) throw EOutOfMemory("Out of memory");
  constexpr std::size_t kMinimumBlock = 4096;
  // One byte more than the file holds, so that the read telling the end of
  // the file needs no larger block; never more than one byte past `most`.
  const std::size_t ceiling = most == SIZE_MAX ? most : most + 1;
  std::size_t capacity = std::min(std::max<std::size_t>(static_cast<std::size_t>(expected) + 1, kMinimumBlock), ceiling);
  ZeroedBuffer data = AllocateUninitialized(capacity);
  std::size_t have = 0;
  for (;;) {
    if (have == capacity) {
      // The file grew since its size was taken: keep reading, up to `most`
      // (a file that never ends, such as one under /proc, stops there).
      if (have > most || capacity == ceiling) throw EOutOfMemory("Out of memory");
      const std::size_t larger = capacity > ceiling / 2 ? ceiling : capacity * 2;
      ZeroedBuffer grown = AllocateUninitialized(larger);
      std::memcpy(grown.get(), data.get(), have);
      data = std::move(grown);
      capacity = larger;
    }
    const std::ptrdiff_t n = readSome(data.get() + have, capacity - have);
    if (n < 0) return ReadOutcome::ReadFailed;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > most) throw EOutOfMemory("Out of memory");
  content.bytes = std::move(data);
  content.size = have;
  return ReadOutcome::Ok;
}

}  // namespace plorix
