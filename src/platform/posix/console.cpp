#include "platform/console.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "text/text_helpers.h"

namespace plorix {
namespace {

// Length of the UTF-8 sequence at `p`, or 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t len = 0;
  std::uint32_t min = 0;
  std::uint32_t value = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, value = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, value = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return len;
}

bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  while (left > 0) {
    const std::size_t n = Utf8SequenceLength(p, left);
    if (n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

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
      std::size_t skip =
          Utf8SequenceLength(reinterpret_cast<const unsigned char*>(in), inLeft);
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

void WriteConsoleRaw(const std::string& bytes) noexcept {
  WriteAll(bytes.data(), bytes.size());
}

}  // namespace plorix
