/*
 * Gathers the lines about one file in two lists, the decoder's warnings and everything else, and
 * joins them with the warnings first, whatever order they were added in.
 */
#include "metadata/notes.h"

#include <utility>

#include "codec/jpeg_messages.h"
#include "os/diagnostics.h"
#include "text/utf8.h"

namespace plorix {

std::string FileNote(const std::string& file, const std::string& text) {
  return DiagnosticLine(EscapeControls(file) + ": " + text);
}

void FileNotes::Add(const std::string& file, const std::string& text) noexcept {
  try {
    others_.push_back(FileNote(file, text));
  } catch (...) {
  }
}

void FileNotes::AddWarnings(const std::string& file, const std::vector<int>& codes) {
  for (const int code : codes) warnings_.push_back(FileNote(file, JpegWarningInWords(code)));
}

// Moves the strings out of both lists, so the notes are spent afterwards; the && makes the caller
// say so.
std::vector<std::string> FileNotes::Lines() && {
  std::vector<std::string> lines = std::move(warnings_);
  lines.insert(lines.end(), std::make_move_iterator(others_.begin()), std::make_move_iterator(others_.end()));
  return lines;
}

}  // namespace plorix
