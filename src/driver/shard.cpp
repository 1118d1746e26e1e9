/*
 * Parses a "K/N" share and decides which share a path belongs to. ShareOf chains the steps:
 * ShardKey normalises the path, Fnv1a64 hashes it, Mix spreads the bits and the remainder picks
 * the share, which InShard compares with the wanted index. No state is kept between calls.
 */
#include "driver/shard.h"

namespace plorix {
namespace {

bool ParseCount(std::string_view digits, std::uint32_t& value) {
  if (digits.empty()) return false;
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so n fits 32 bits before the next multiplication and cannot wrap,
    // however long the text.
    if (n > UINT32_MAX) return false;
  }
  value = static_cast<std::uint32_t>(n);
  return true;
}

std::uint64_t Mix(std::uint64_t k) noexcept {
  k ^= k >> 33;
  k *= 0xFF51AFD7ED558CCDull;
  k ^= k >> 33;
  k *= 0xC4CEB9FE1A85EC53ull;
  k ^= k >> 33;
  return k;
}

}  // namespace

std::optional<Shard> ParseShard(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  Shard shard;
  if (!ParseCount(text.substr(0, slash), shard.index) || !ParseCount(text.substr(slash + 1), shard.count))
    return std::nullopt;
  // A count of 0 fails here for every index, so a parsed shard never makes ShareOf divide by zero.
  if (shard.index < 1 || shard.index > shard.count) return std::nullopt;
  return shard;
}

std::string ShardKey(std::string_view relativePath) {
  std::string key;
  key.reserve(relativePath.size());
  std::size_t i = 0;
  while (i < relativePath.size()) {
    std::size_t end = i;
    while (end < relativePath.size() && relativePath[end] != '/' && relativePath[end] != '\\') ++end;
    const std::string_view part = relativePath.substr(i, end - i);
    // Empty and "." parts vanish but ".." stays: "./a//b\c" gives "a/b/c".
    if (!part.empty() && part != ".") {
      if (!key.empty()) key += '/';
      key.append(part);
    }
    i = end + 1;
  }
  return key;
}

std::uint64_t Fnv1a64(std::string_view bytes) noexcept {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : bytes) {
    // The cast stops bytes above 127 from sign-extending where char is signed, which would change
    // the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::uint32_t ShareOf(std::string_view relativePath, std::uint32_t count) {
  return static_cast<std::uint32_t>(Mix(Fnv1a64(ShardKey(relativePath))) % count) + 1;
}

bool InShard(std::string_view relativePath, const Shard& shard) {
  return ShareOf(relativePath, shard.count) == shard.index;
}

}  // namespace plorix
