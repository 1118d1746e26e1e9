// The options that stand before the operation code. Each sets, for this run
// only, what a settings key (or the environment) sets; nothing of them is
// ever written into the settings file. One table names them all.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/shard.h"
#include "settings/settings_file.h"

namespace plorix {

// What a run takes that no settings key holds: set by options alone, and
// read where the run needs it through its request.
struct RunOptions {
  std::string jobs;       // --jobs: read as PLORIX_JOBS is; empty when not given
  bool skipDone = false;  // --skip-done: a photo whose output is up to date is skipped
  // A run among many machines: the list of files to take instead of a mask
  // ("-": standard input), its paths NUL-separated, the share of them, and
  // the report appended to.
  std::string filesFrom;       // --files-from LIST; empty when not given
  bool nulSeparated = false;   // --null
  std::optional<Shard> shard;  // --shard K/N
  std::string report;          // --report FILE; empty when not given
  // --go-on: a run that went on past a failed file ends with status 2, not 1.
  bool partialStatus = false;
  // The options as they were typed, for a command that a person is told to
  // run again (the files a failure left unreached).
  std::vector<std::string> given;
};

// A run with no option.
const RunOptions& NoRunOptions();

// One option of the command line.
struct CommandOption {
  const char* name;     // "--keep-metadata"
  const char* value;    // what its value is called ("N", "DIR"); null for a switch
  const char* mirrors;  // the setting it stands for ("YesKeepMetadata=1"); null for none
  const char* what;     // its words for the list after the help screen, when it mirrors nothing
  // Sets the value into the run; gives the reason a value is refused, empty
  // when it is taken. A switch is given an empty value.
  std::string (*apply)(const std::string& value, RunSettings& run, RunOptions& options);
};

// Every option, in the order they are listed.
std::span<const CommandOption> CommandOptions();

// An option the command line got wrong: the run makes no batch.
struct OptionError {
  enum class Kind {
    Unknown,       // no option of that name
    MissingValue,  // nothing after an option that takes a value
    BadValue,      // a value the option refuses (`why` says why)
    ValueGiven,    // "--name=value" for an option that takes none
  };
  Kind kind = Kind::Unknown;
  std::string typed;                      // the argument as typed
  const CommandOption* option = nullptr;  // unless Unknown
  std::string value;                      // BadValue: the value refused
  std::string why;                        // BadValue: why
};

// The options read off `args` (the program's name first): every argument
// from the second that begins with "--", up to the first that does not. An
// argument "--" alone ends them and is no part of the rest. "--help" and
// "--version" are no options: they stop the reading where they stand, so
// that the rest asks for the help screen as it always has. A value stands in
// the next argument or after "=" ("--out web", "--out=web"); an argument
// that begins with "--" is never taken as the next one's value.
struct ParsedOptions {
  std::size_t rest = 1;  // where the operation code stands in `args`
  std::optional<OptionError> error;
};
ParsedOptions ReadOptions(const std::vector<std::string>& args, RunSettings& run, RunOptions& options);

}  // namespace plorix
