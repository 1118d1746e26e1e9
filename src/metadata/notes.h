// Lines for people about one file of a batch, on standard error: never part
// of the console output, which stays as it is.
#pragma once

#include <string>
#include <vector>

namespace plorix {

// "plorix: <file>: <text>", the form of every line about one file.
std::string FileNote(const std::string& file, const std::string& text);

// Where the lines about one file gather (the decoder's warnings, notes on its
// metadata, why it was refused), kept for the batch to print in the order of
// the console lines. Nothing about a file is written anywhere else.
class FileNotes {
 public:
  // A line about `file`: the source, or its output. A line that cannot be
  // formed for want of memory is only a line lost.
  void Add(const std::string& file, const std::string& text) noexcept;
  // The decoder's warnings (the library's message codes) stand before every
  // other line: they are known only once the pixels have been read.
  void AddWarnings(const std::string& file, const std::vector<int>& codes);
  // The lines in the order they are printed.
  std::vector<std::string> Lines() &&;

 private:
  std::vector<std::string> warnings_;
  std::vector<std::string> others_;
};

}  // namespace plorix
