/*
 * Turns one entry into a JSON object on a single line by plain concatenation; source, output and
 * cause pass through JsonQuoted, while the fixed status names need no escaping.
 */
#include "driver/run_report.h"

#include "text/json_text.h"

namespace plorix {
namespace {

const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::Ok: return "ok";
    case FileStatus::Skipped: return "skipped";
    case FileStatus::Refused: return "refused";
    case FileStatus::Failed: return "failed";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

// Empty text gives a bare null, not "". `name` is false for a cause, which is words and not a file
// name.
std::string OrNull(const std::string& text, bool name) {
  return text.empty() ? "null" : JsonQuoted(text, name && NamesAreWtf8());
}

}  // namespace

std::string ReportLine(const ReportEntry& entry) {
  return "{\"source\":" + JsonQuoted(entry.source, NamesAreWtf8()) + ",\"output\":" + OrNull(entry.output, true) +
         ",\"status\":\"" + StatusName(entry.status) + "\",\"cause\":" + OrNull(entry.cause, false) +
         ",\"bytes_in\":" + std::to_string(entry.bytesIn) + ",\"bytes_out\":" + std::to_string(entry.bytesOut) +
         ",\"ms\":" + std::to_string(entry.milliseconds) + "}\n";
}

}  // namespace plorix
