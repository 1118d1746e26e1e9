#include "metadata/notes.h"

#include <cstdio>

#include "text/utf8.h"

namespace plorix {

void MetadataNote(std::vector<std::string>* notes, const std::string& file, const std::string& text) noexcept {
  try {
    std::string line = "plorix: " + EscapeControls(file) + ": " + text;
    if (notes) {
      notes->push_back(std::move(line));
      return;
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // A note that cannot be formed is only a note lost.
  }
}

}  // namespace plorix
