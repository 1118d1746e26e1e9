/*
 * Turns a caught exception into report text: ErrorReportFor rethrows it to learn its type, and the
 * handler that matches passes class, site and message to FormatErrorReport.
 */
#include "runtime/error_report.h"

#include <cstdio>
#include <new>
#include <source_location>

#include "runtime/exceptions.h"

namespace plorix {

std::string FormatErrorReport(const std::string& className, const std::string& module, std::uint32_t location,
                              const std::string& message) {
  char code[16];
  // Zero-padded to eight digits: 0x1A2B prints as 00001A2B.
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(location));
  std::string text = "Exception " + className + " in module " + module + " at " + code + ".\n";
  text += message;
  // The empty test comes first because back() needs at least one character.
  if (!message.empty() && message.back() != '.') text += '.';
  text += "\r\n";
  return text;
}

std::string ErrorReportFor(const std::exception_ptr& error, const std::string& module) {
  // Errors raised outside the system have no site of their own; they are
  // reported at the place that caught them.
  const std::uint32_t here = SiteCode(std::source_location::current());
  // Handler order matters: Exception and std::bad_alloc derive from std::exception, so the general
  // handler placed first would hide their class, and the site of an Exception.
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return FormatErrorReport(e.ClassName(), module, e.Location(), e.Message());
  } catch (const std::bad_alloc&) {
    return FormatErrorReport("EOutOfMemory", module, here, "Out of memory");
  } catch (const std::exception& e) {
    return FormatErrorReport("Exception", module, here, e.what());
  } catch (...) {
    return FormatErrorReport("Exception", module, here, "");
  }
}

}  // namespace plorix
