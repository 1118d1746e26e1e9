/*
 * Sizes an image in bytes, throwing when the product overflows.
 */
#include "platform/memory.h"

#include <limits>

#include "platform/exceptions.h"

namespace plorix {

std::size_t CheckedImageBytes(std::size_t stride, std::size_t rows) {
  // Dividing cannot wrap as multiplying could; zero rows skip it.
  if (rows != 0 && stride > std::numeric_limits<std::size_t>::max() / rows) {
    throw EOutOfMemory("Out of memory");
  }
  return stride * rows;
}

}  // namespace plorix
