#include "metadata/notes.h"

#include <cstdio>

namespace plorix {

void MetadataNote(const std::string& file, const std::string& text) noexcept {
  try {
    const std::string line = "plorix: " + file + ": " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // A note that cannot be formed is only a note lost.
  }
}

}  // namespace plorix
