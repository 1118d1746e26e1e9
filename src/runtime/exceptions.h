// The exception classes the system raises. A file's report line, the retry of a file alone after a parallel
// attempt and the EXIF thumbnail's edit catch them; the entry turns the one that escapes into the error report.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

namespace plorix {

class Exception : public std::exception {
 public:
  // `where` identifies the raising site; the report prints it as the code
  // location, so every throw gets its own eight hex digits without a registry.
  explicit Exception(std::string message, std::source_location where = std::source_location::current());

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  virtual const char* ClassName() const noexcept { return "Exception"; }
  std::uint32_t Location() const noexcept { return location_; }

 private:
  std::string message_;
  std::uint32_t location_;
};

#define PLORIX_EXCEPTION_CLASS(Name, Base)                                                           \
  class Name : public Base {                                                                         \
   public:                                                                                           \
    explicit Name(std::string message, std::source_location where = std::source_location::current()) \
        : Base(std::move(message), where) {}                                                         \
    const char* ClassName() const noexcept override { return #Name; }                                \
  }

PLORIX_EXCEPTION_CLASS(EInvalidGraphic, Exception);
PLORIX_EXCEPTION_CLASS(EJPEG, EInvalidGraphic);
PLORIX_EXCEPTION_CLASS(EBitmapError, Exception);
PLORIX_EXCEPTION_CLASS(EFOpenError, Exception);
PLORIX_EXCEPTION_CLASS(EFCreateError, Exception);
PLORIX_EXCEPTION_CLASS(EWriteError, Exception);
PLORIX_EXCEPTION_CLASS(EInOutError, Exception);
PLORIX_EXCEPTION_CLASS(EOutOfMemory, Exception);

#undef PLORIX_EXCEPTION_CLASS

// Hash of a raising site (file name without directory, line), as printed in
// the report: stable across builds of the same source.
std::uint32_t SiteCode(const std::source_location& where) noexcept;

}  // namespace plorix
