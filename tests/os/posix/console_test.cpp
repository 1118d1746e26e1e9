/*
 * Checks byte for byte what the console writers send to standard output, by pointing its
 * descriptor at a file or at /dev/full while they run. CtypeLocale picks the character type
 * locale, which decides whether a line comes out in code page 866 or in UTF-8, and CaptureStdout
 * gives back the bytes written. Both change state of the whole process, so both put back what they
 * found.
 */
#include "os/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <functional>

#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

// Runs `body` with standard output sent to a file and gives what it wrote.
std::string CaptureStdout(const std::function<void()>& body) {
  test::TempDir dir;
  const std::string path = dir / "out";
  // Text already buffered belongs to the old standard output; without this flush it could land in
  // the file. No flush follows the body, so only bytes that the body itself gets to the descriptor
  // are captured.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  try {
    body();
  } catch (...) {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    throw;
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return test::ReadFileText(path);
}

// Sets LC_CTYPE for the lifetime of the object.
class CtypeLocale {
 public:
  // The string setlocale returns may be overwritten by the next call, so the name is copied into
  // saved_ before the constructor's body changes the locale.
  explicit CtypeLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CtypeLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  bool Ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

TEST(Console, LinesInAnEightBitLocaleComeOutInCodePage866) {
  CtypeLocale locale("C");
  struct Case {
    std::string line, out;
  };
  const Case cases[] = {
      {"  plorix CodeOperation", "  plorix CodeOperation\r\n"},
      {"", "\r\n"},
      // UTF-8 "Привет" -> 1251 -> 866
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n"},
      // a character 1251 lacks becomes "?"
      {"a\xE4\xB8\xAD"
       "b",
       "a?b\r\n"},
      // not UTF-8: taken as 1251 bytes as they are
      {"\xCF\xF0 x", "\x8F\xE0 x\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureStdout([&] { WriteConsoleLine(c.line); }), c.out) << c.line;
  }
}

TEST(Console, LinesInAUtf8LocaleComeOutAsUtf8) {
  CtypeLocale locale("C.UTF-8");
  if (!locale.Ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  struct Case {
    std::string line, out;
  };
  const Case cases[] = {
      {"plain", "plain\r\n"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 x.jpg",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 x.jpg\r\n"},
      // IO is not moved by WinToDos: 1251 0xA8/0xB8 show as 866 0xA8/0xB8.
      {"\xD0\x81\xD1\x91", "\xD0\xB8\xE2\x95\x95\r\n"},
      {"a\xE4\xB8\xAD"
       "b",
       "a?b\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureStdout([&] { WriteConsoleLine(c.line); }), c.out) << c.line;
  }
}

TEST(Console, RawBytesAreWrittenUnchanged) {
  EXPECT_EQ(CaptureStdout([] { WriteConsoleRaw("Exception \xCF\n.\r\n"); }), "Exception \xCF\n.\r\n");
}

TEST(Console, AFailedWriteRaisesInOutError) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ::dup2(full, STDOUT_FILENO);
  ::close(full);
  std::string message;
  try {
    WriteConsoleLine("x");
  } catch (const EInOutError& e) {
    message = e.Message();
  }
  // Standard output is still /dev/full here, so an exception from the raw writer would fail the
  // test.
  WriteConsoleRaw("never raises");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  // 28 is ENOSPC on Linux, the error a write to /dev/full gives; an empty message would mean that
  // nothing was raised.
  EXPECT_EQ(message, "I/O error 28");
}

}  // namespace
}  // namespace plorix
