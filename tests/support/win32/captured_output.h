// Standard output redirected to a file for the duration of one test, so that
// a test can read the bytes a console write gives.
#pragma once

#include <windows.h>

#include <string>

#include "os/win32/wide_text.h"

namespace plorix::test {

class CapturedOutput {
 public:
  explicit CapturedOutput(const std::string& path) : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    file_ = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    ::SetStdHandle(STD_OUTPUT_HANDLE, file_);
  }
  ~CapturedOutput() { Release(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  // Standard output back as it was, the file closed for reading.
  void Release() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE saved_;
  HANDLE file_;
};

}  // namespace plorix::test
