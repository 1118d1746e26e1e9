// The machine-readable report of a run (--report FILE): one JSON object a
// line per file, appended as each file is done, so that the runs of many
// machines may share one report file.
#pragma once

#include <cstdint>
#include <string>

#include "os/append_file.h"

namespace plorix {

enum class FileStatus {
  Ok,       // converted
  Skipped,  // not taken: its output was there already
  Refused,  // the operation refused it (a picture too small to divide)
  Failed,   // it could not be read, decoded or written
};

struct ReportEntry {
  std::string source;
  std::string output;  // none when empty
  FileStatus status = FileStatus::Ok;
  std::string cause;  // in words; none when empty
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t milliseconds = 0;
};

// One line of the report, its line feed included:
// {"source":"a.jpg","output":"a~ROT_90.jpg","status":"ok","cause":null,
//  "bytes_in":1234,"bytes_out":1200,"ms":15}
// with `output` and `cause` null when there are none. The names are JSON
// strings as JsonQuoted gives them for the system's names.
std::string ReportLine(const ReportEntry& entry);

class RunReport {
 public:
  // Opens the report for appending, made when missing; false, with the
  // system's words in `why`, when it cannot be.
  bool Open(const std::string& path, std::string& why) { return file_.Open(path, why); }
  // Appends the entry's line in one write; false, with the system's words
  // in `why`, when it could not be written whole.
  bool Add(const ReportEntry& entry, std::string& why) { return file_.Append(ReportLine(entry), why); }

 private:
  AppendFile file_;
};

}  // namespace plorix
