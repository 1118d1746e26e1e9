/*
 * Splits a path by its text alone, without asking the file system. NameStart finds where the name
 * begins and ExtStart the extension's dot; the public functions cut at these two positions.
 */
#include "os/path.h"

namespace plorix {
namespace {

// Position just past the directory part (0 when there is none).
std::size_t NameStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathDelimiter(path[i - 1])) return i;
  }
  return 0;
}

// Position of the extension's dot, or npos.
std::size_t ExtStart(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  // A dot in a folder part starts no extension: in "a.b/c" it is at 1, the name at 4. A name like
  // ".rc" is all extension.
  if (dot == std::string::npos || dot < NameStart(path)) return std::string::npos;
  return dot;
}

}  // namespace

std::string ExtractFilePath(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string ExtractFileName(const std::string& path) { return path.substr(NameStart(path)); }

std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = ExtStart(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string RemoveFileExt(const std::string& path) {
  const std::size_t dot = ExtStart(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) { return RemoveFileExt(path) + ext; }

}  // namespace plorix
