// The report of an error that nothing handled.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace plorix {

// "Exception <class> in module <module> at <8 hex digits>." LF, then the
// message with a "." appended unless it is empty or ends with one, then CR LF.
std::string FormatErrorReport(const std::string& className, const std::string& module, std::uint32_t location,
                              const std::string& message);

// The report of `error`: the system's exceptions give their class, site and
// message; std::bad_alloc reads as EOutOfMemory "Out of memory"; any other
// std::exception as Exception with its what().
std::string ErrorReportFor(const std::exception_ptr& error, const std::string& module);

}  // namespace plorix
