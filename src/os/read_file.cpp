#include "os/read_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "runtime/exceptions.h"

namespace plorix {

ReadOutcome ReadAll(std::uint64_t expected, std::size_t most, const ReadSomeFn& readSome, const GrowFn& grow,
                    std::size_t* size, const ContentEndFn& end) {
  *size = 0;
  // A file larger than `most` fails before anything is allocated, unless
  // its content may end sooner (a picture followed by gigabytes of nothing).
  const bool largerThanMost = expected > most;
  if (largerThanMost && !end) throw EOutOfMemory("Out of memory");
  ContentEnd judged;
  if (!end) judged.kind = ContentEnd::Kind::FileEnd;
  constexpr std::size_t kMinimumBlock = 4096;
  // While the content's end is looked for, a read is about as long as what
  // was read before it: at most that much is read past the end.
  constexpr std::size_t kFirstRead = std::size_t{64} << 10;
  // One byte more than the file holds, so that the read telling the end of
  // the file needs no larger block; never more than one byte past `most`.
  // A file larger than that starts small and grows as its content does.
  const std::size_t ceiling = most == SIZE_MAX ? most : most + 1;
  std::size_t capacity =
      largerThanMost ? std::min(kFirstRead, ceiling)
                     : std::min(std::max<std::size_t>(static_cast<std::size_t>(expected) + 1, kMinimumBlock), ceiling);
  std::uint8_t* data = grow(capacity, 0);
  std::size_t have = 0;
  for (;;) {
    if (have == capacity) {
      // The file grew since its size was taken, or is larger than `most`:
      // keep reading, up to `most` (a file that never ends, such as one
      // under /proc, stops there).
      if (have > most || capacity == ceiling) throw EOutOfMemory("Out of memory");
      capacity = capacity > ceiling / 2 ? ceiling : capacity * 2;
      data = grow(capacity, have);
    }
    std::size_t room = capacity - have;
    if (judged.kind == ContentEnd::Kind::NotYet) room = std::min(room, std::max(have, kFirstRead));
    const std::ptrdiff_t n = readSome(data + have, room);
    if (n < 0) return ReadOutcome::ReadFailed;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (judged.kind == ContentEnd::Kind::NotYet) {
      judged = end(std::span<const std::uint8_t>(data, have));
      if (judged.kind == ContentEnd::Kind::At) break;
      if (judged.kind == ContentEnd::Kind::FileEnd && largerThanMost) throw EOutOfMemory("Out of memory");
    }
  }
  const std::size_t kept = judged.kind == ContentEnd::Kind::At ? std::min(judged.length, have) : have;
  if (kept > most) throw EOutOfMemory("Out of memory");
  // A block much larger than what it keeps (a file mostly past its
  // content's end) is traded for one of the content's size.
  if (end && capacity - kept > std::max(kFirstRead, kept / 8)) grow(kept + 1, kept);
  *size = kept;
  return ReadOutcome::Ok;
}

ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, std::size_t most) {
  return ReadWholeFile(path, content, most, nullptr);
}

ReadOutcome ReadWholeFile(const std::string& path, FileContent& content, std::size_t most, const ContentEndFn& end) {
  content = FileContent{};
  MemoryBlock data;
  std::size_t size = 0;
  const ReadOutcome outcome = ReadRegularFile(
      path, most,
      [&](std::size_t capacity, std::size_t have) {
        MemoryBlock larger = AllocateUninitialized(capacity);
        if (have > 0) std::memcpy(larger.get(), data.get(), have);
        data = std::move(larger);
        return data.get();
      },
      &size, end);
  if (outcome == ReadOutcome::Ok) {
    content.bytes = std::move(data);
    content.size = size;
  }
  return outcome;
}

ReadOutcome ReadWholeFile(const std::string& path, std::string& text, std::size_t most, std::size_t spare) {
  text.clear();
  std::size_t size = 0;
  const ReadOutcome outcome = ReadRegularFile(
      path, most,
      [&](std::size_t capacity, std::size_t) {
        try {
          // Reserved first, so that the text later grows by `spare` in place.
          text.reserve(capacity > SIZE_MAX - spare ? capacity : capacity + spare);
          text.resize(capacity);
        } catch (const std::bad_alloc&) {
          throw EOutOfMemory("Out of memory");
        } catch (const std::length_error&) {
          throw EOutOfMemory("Out of memory");
        }
        return reinterpret_cast<std::uint8_t*>(text.data());
      },
      &size);
  text.resize(outcome == ReadOutcome::Ok ? size : 0);
  return outcome;
}

}  // namespace plorix
