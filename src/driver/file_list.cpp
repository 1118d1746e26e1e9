/*
 * Cuts the bytes of a list into paths, working on views and copying only the entries it keeps.
 */
#include "driver/file_list.h"

#include "os/append_file.h"

namespace plorix {

std::vector<std::string> ParseFileList(std::string_view text, ListSeparator separator) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const char end = separator == ListSeparator::Nul ? '\0' : '\n';
  std::vector<std::string> files;
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    std::string_view entry = text.substr(0, at);
    // Without a closing separator `at` is npos, and npos + 1 wraps to 0: nothing would be removed
    // and the loop would not end.
    text.remove_prefix(at == std::string_view::npos ? text.size() : at + 1);
    if (separator == ListSeparator::Line && entry.ends_with('\r')) entry.remove_suffix(1);
    if (!entry.empty()) files.emplace_back(entry);
  }
  return files;
}

bool ReadFileList(const std::string& path, ListSeparator separator, std::vector<std::string>& files, std::string& why) {
  std::string text;
  if (!ReadWholeStream(path == "-" ? std::string() : path, text, why)) return false;
  // Assigned only after a successful read, so a failure leaves the caller's `files` untouched.
  files = ParseFileList(text, separator);
  return true;
}

}  // namespace plorix
