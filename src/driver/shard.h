// A share of a run's files, so that N runs, on as many machines, take every
// file exactly once with nothing to coordinate them: each file's share
// follows from its path alone, by a hash that is fixed here for good (the
// same on every machine, in every run and every build).
//
// The path hashed is the file's relative path: from the mask's folder (with
// the folders below it, in a recursive run), or as a list names it. It is
// hashed as UTF-8 with '/' between its parts, whatever the system writes,
// without "./" steps or repeated separators, so that a Windows and a Linux
// machine given the same tree or the same list agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plorix {

// Share `index` of `count`, from 1.
struct Shard {
  std::uint32_t index = 1;
  std::uint32_t count = 1;
};

// "K/N": decimal digits only, 1 <= K <= N. Nothing otherwise.
std::optional<Shard> ParseShard(std::string_view text);

// The path as it is hashed.
std::string ShardKey(std::string_view relativePath);

// 64-bit FNV-1a of the bytes.
std::uint64_t Fnv1a64(std::string_view bytes) noexcept;

// The share (1 to `count`) of the file at `relativePath`: FNV-1a of its
// ShardKey, mixed by MurmurHash3's 64-bit finaliser (FNV's low bits depend
// on its input's low bits alone, which a remainder would show), modulo
// `count`, plus 1.
std::uint32_t ShareOf(std::string_view relativePath, std::uint32_t count);

bool InShard(std::string_view relativePath, const Shard& shard);

}  // namespace plorix
