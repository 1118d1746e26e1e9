/*
 * Pins the text a failure is reported with. Fixed parts go to FormatErrorReport for the exact
 * bytes, then ReportOf sends exceptions through ErrorReportFor to show which class name and
 * message each gets. The code location is not known beforehand, so those tests take it from
 * Location() or compare only the text around it.
 */
#include "runtime/error_report.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "runtime/exceptions.h"

namespace plorix {
namespace {

TEST(ErrorReport, ExactForm) {
  // The location is padded to eight hex digits, so 0x1A2B gives 00001A2B. A message gets a final
  // full stop only when it lacks one, and an empty message stays empty.
  EXPECT_EQ(FormatErrorReport("EJPEG", "plorix", 0x1A2Bu, "JPEG error #53"),
            "Exception EJPEG in module plorix at 00001A2B.\nJPEG error #53.\r\n");
  EXPECT_EQ(FormatErrorReport("Exception", "plorix", 0xDEADBEEFu, "Done."),
            "Exception Exception in module plorix at DEADBEEF.\nDone.\r\n");
  EXPECT_EQ(FormatErrorReport("EInOutError", "p", 0, ""), "Exception EInOutError in module p at 00000000.\n\r\n");
}

template <typename E>
std::string ReportOf(E error) {
  return ErrorReportFor(std::make_exception_ptr(error), "plorix");
}

TEST(ErrorReport, ClassNamesAndMessages) {
  const EFCreateError created("/x/y.jpg");
  EXPECT_EQ(created.Target(), "/x/y.jpg");
  char code[16];
  std::snprintf(code, sizeof code, "%08X", created.Location());
  EXPECT_EQ(ReportOf(created),
            std::string("Exception EFCreateError in module plorix at ") + code + ".\nCannot create file /x/y.jpg.\r\n");

  const std::string oom = ReportOf(std::bad_alloc());
  // Forty characters reach just past the blank after "plorix", leaving out the location.
  EXPECT_EQ(oom.substr(0, 40), "Exception EOutOfMemory in module plorix ");
  EXPECT_TRUE(oom.ends_with(".\nOut of memory.\r\n")) << oom;

  const std::string other = ReportOf(std::runtime_error("odd"));
  EXPECT_EQ(other.rfind("Exception Exception in module plorix at ", 0), 0u);
  EXPECT_TRUE(other.ends_with(".\nodd.\r\n")) << other;
  const EJPEG jpeg(53);
  EXPECT_EQ(jpeg.Number(), 53);
  EXPECT_EQ(jpeg.Message(), "JPEG error #53");
  EXPECT_EQ(ReportOf(jpeg).rfind("Exception EJPEG ", 0), 0u);
}

TEST(ErrorReport, EachRaisingSiteHasItsOwnCode) {
  const EWriteError first("a");
  const EWriteError second("a");
  EXPECT_NE(first.Location(), second.Location());
}

}  // namespace
}  // namespace plorix
