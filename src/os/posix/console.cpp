#include "os/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "runtime/exceptions.h"
#include "text/text_helpers.h"
#include "text/utf8.h"

namespace plorix {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (Ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `text` (valid in the source encoding); a character the target
  // lacks becomes "?" and the conversion goes on after it.
  std::string Convert(const std::string& text) {
    std::string out;
    char buf[1024];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
      char* outPtr = buf;
      std::size_t outLeft = sizeof buf;
      const std::size_t r = ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out.append(buf, static_cast<std::size_t>(outPtr - buf));
      if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // EILSEQ (no such character in the target) or EINVAL (cut sequence).
      out += '?';
      std::size_t skip = Utf8SequenceLength(std::string_view(in, inLeft), 0);
      if (skip == 0) skip = 1;
      in += skip;
      inLeft -= skip;
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// Code page 1251 text of a line as the user sees it in a UTF-8 world: valid
// UTF-8 is brought to 1251; anything else is taken as 1251 bytes already.
std::string ToCp1251(const std::string& line) {
  if (IsAscii(line) || !IsValidUtf8(line)) return line;
  Converter toCp1251("CP1251", "UTF-8");
  if (!toCp1251.Ok()) return line;
  return toCp1251.Convert(line);
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Writes everything or gives the errno of the failure (0 on success).
int WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

void WriteConsoleLine(const std::string& line) {
  std::string bytes = WinToDos(ToCp1251(line));
  if (!IsAscii(bytes) && LocaleIsUtf8()) {
    Converter toUtf8("UTF-8", "CP866");
    if (toUtf8.Ok()) bytes = toUtf8.Convert(bytes);
  }
  bytes += "\r\n";
  if (const int err = WriteAll(bytes.data(), bytes.size())) {
    throw EInOutError("I/O error " + std::to_string(err));
  }
}

void WriteConsoleRaw(const std::string& bytes) noexcept { WriteAll(bytes.data(), bytes.size()); }

}  // namespace plorix
