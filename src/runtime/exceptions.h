// The exception classes the system raises. A file's report line, the retry of a file alone after a parallel
// attempt and the EXIF thumbnail's edit catch them; the entry turns the one that escapes into the error report.
#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <utility>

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
PLORIX_EXCEPTION_CLASS(EFOpenError, Exception);
PLORIX_EXCEPTION_CLASS(EWriteError, Exception);
PLORIX_EXCEPTION_CLASS(EInOutError, Exception);
PLORIX_EXCEPTION_CLASS(EOutOfMemory, Exception);

#undef PLORIX_EXCEPTION_CLASS

// The classes below carry, beside their text, what a reader of the error
// needs to decide on it, so nobody reads it back out of the words.

// A condition the JPEG library raised: "JPEG error #<number>", the number
// as the report prints it (see codec/jpeg_errors.h).
class EJPEG : public EInvalidGraphic {
 public:
  explicit EJPEG(int number, std::source_location where = std::source_location::current());
  const char* ClassName() const noexcept override { return "EJPEG"; }
  int Number() const noexcept { return number_; }

 private:
  int number_;
};

// What a bitmap operation could not do.
enum class BitmapFault {
  NotTwentyFourBit,  // a turn was given a picture of another pixel format
  InvalidSize,       // a negative width or height
  InvalidAngle,      // a turn by an angle that is not a whole number of quarters
};

class EBitmapError : public Exception {
 public:
  EBitmapError(BitmapFault fault, std::string message, std::source_location where = std::source_location::current())
      : Exception(std::move(message), where), fault_(fault) {}
  const char* ClassName() const noexcept override { return "EBitmapError"; }
  BitmapFault Fault() const noexcept { return fault_; }

 private:
  BitmapFault fault_;
};

// A file that could not be created: "Cannot create file <target>".
class EFCreateError : public Exception {
 public:
  explicit EFCreateError(std::string target, std::source_location where = std::source_location::current());
  const char* ClassName() const noexcept override { return "EFCreateError"; }
  const std::string& Target() const noexcept { return target_; }

 private:
  std::string target_;
};

// Hash of a raising site (file name without directory, line), as printed in
// the report: stable across builds of the same source.
std::uint32_t SiteCode(const std::source_location& where) noexcept;

}  // namespace plorix
