/*
 * Gives exceptions a 32-bit code for the place that raised them. The derived constructors pass
 * their location up, and Exception hashes it once and keeps only the code.
 */
#include "runtime/exceptions.h"

#include <cstring>
#include <utility>

namespace plorix {

std::uint32_t SiteCode(const std::source_location& where) noexcept {
  const char* file = where.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  // FNV-1a over "file:line".
  std::uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 16777619u;
  };
  for (const char* p = file; *p; ++p) mix(static_cast<unsigned char>(*p));
  mix(':');
  for (std::uint_least32_t line = where.line(); line; line /= 10) mix('0' + line % 10);
  return h;
}

Exception::Exception(std::string message, std::source_location where)
    : message_(std::move(message)), location_(SiteCode(where)) {}

EJPEG::EJPEG(int number, std::source_location where)
    : EInvalidGraphic("JPEG error #" + std::to_string(number), where), number_(number) {}

// The base is built before target_, so the message copies the name before it is moved away.
EFCreateError::EFCreateError(std::string target, std::source_location where)
    : Exception("Cannot create file " + target, where), target_(std::move(target)) {}

}  // namespace plorix
