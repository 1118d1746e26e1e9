/*
 * Turns the arguments before the operation code into settings for one run. ReadOptions walks them
 * from the second on, looks each name up in the table of CommandOptions and calls that row's
 * setter, which writes into RunSettings or RunOptions and answers with an empty string, or with
 * the reason it refuses the value. Setters take effect at once, so after an error the options
 * before the faulty one remain applied. A repeated option runs its setter again, and the later
 * value replaces the earlier.
 */
#include "driver/options.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "text/text_helpers.h"

namespace plorix {
namespace {

// The member pointer is a template argument, so each key gets a plain function of its own whose
// address fits CommandOption::apply, with nothing captured.
template <bool RunSettings::*Flag>
std::string SetKey(const std::string&, RunSettings& run, RunOptions&) {
  run.*Flag = true;
  return {};
}

std::string SetJobs(const std::string& value, RunSettings&, RunOptions& options) {
  // Any count is capped later, as PLORIX_JOBS is; what is no count at all
  // is refused here rather than run with the default unseen.
  std::uint64_t n = 0;
  if (!ParseDecimalDigits(value, 1, &n) || n == 0) return "the number of image threads is a whole number above 0";
  // The text is kept, not n: the number serves only for the check.
  options.jobs = value;
  return {};
}

// As the key, and the exit status that tells a run that went on past a
// failed file (2) from one that failed itself (1).
std::string SetGoOn(const std::string&, RunSettings& run, RunOptions& options) {
  run.goOnAfterError = true;
  options.partialStatus = true;
  return {};
}

std::string SetFilesFrom(const std::string& value, RunSettings&, RunOptions& options) {
  if (value.empty()) return "the list is a file's name, or - for standard input";
  options.filesFrom = value;
  return {};
}

std::string SetNull(const std::string&, RunSettings&, RunOptions& options) {
  options.nulSeparated = true;
  return {};
}

std::string SetShard(const std::string& value, RunSettings&, RunOptions& options) {
  // Assigned before the test, so a refused share leaves options.shard empty even when an earlier
  // --shard was accepted.
  options.shard = ParseShard(value);
  if (!options.shard) return "the share is K/N, two whole numbers with 1 <= K <= N (--shard 2/8)";
  return {};
}

std::string SetReport(const std::string& value, RunSettings&, RunOptions& options) {
  if (value.empty()) return "the report is a file's name";
  options.report = value;
  return {};
}

std::string SetOutputFolder(const std::string& value, RunSettings& run, RunOptions&) {
  if (value.empty()) return "the output folder has no name";
  run.outputFolder = value;
  return {};
}

std::string SetSkipDone(const std::string&, RunSettings&, RunOptions& options) {
  options.skipDone = true;
  return {};
}

bool IsEnd(const std::string& arg) { return arg == "--"; }
bool IsHelpOrVersion(const std::string& arg) { return arg == "--help" || arg == "--version"; }

}  // namespace

const RunOptions& NoRunOptions() {
  // One object for the whole program, so the reference outlives every caller.
  static const RunOptions none;
  return none;
}

std::span<const CommandOption> CommandOptions() {
  // Static storage is needed: the span returned here and the pointer in OptionError::option refer
  // to these rows after the call.
  static constexpr CommandOption options[] = {
      {"--keep-metadata", nullptr, "YesKeepMetadata=1", nullptr, &SetKey<&RunSettings::keepMetadata>},
      {"--auto-orient", nullptr, "YesAutoOrient=1", nullptr, &SetKey<&RunSettings::autoOrient>},
      {"--keep-file-time", nullptr, "YesKeepFileTime=1", nullptr, &SetKey<&RunSettings::keepFileTime>},
      {"--go-on", nullptr, "YesGoOnAfterError=1", nullptr, &SetGoOn},
      {"--smooth", nullptr, "YesSmoothDownscale=1", nullptr, &SetKey<&RunSettings::smoothDownscale>},
      {"--lossless", nullptr, "YesLossless=1", nullptr, &SetKey<&RunSettings::lossless>},
      {"--overwrite", nullptr, "YesOverwrite=1", nullptr, &SetKey<&RunSettings::overwrite>},
      {"--jobs", "N", "the variable PLORIX_JOBS=N", nullptr, &SetJobs},
      {"--out", "DIR", "OutputFolder=DIR", nullptr, &SetOutputFolder},
      {"--recursive", nullptr, "YesRecursive=1", nullptr, &SetKey<&RunSettings::recursive>},
      {"--skip-done", nullptr, nullptr, "a photo whose output is there and no older is skipped", &SetSkipDone},
      {"--drop-location", nullptr, "YesDropLocation=1", nullptr, &SetKey<&RunSettings::dropLocation>},
      {"--files-from", "LIST", nullptr, "the files of LIST (- for standard input), one a line, instead of a mask",
       &SetFilesFrom},
      {"--null", nullptr, nullptr, "the paths of --files-from are separated by NUL bytes, not lines", &SetNull},
      {"--shard", "K/N", nullptr, "only the files whose path hashes to share K of N", &SetShard},
      {"--report", "FILE", nullptr, "a JSON line per file appended to FILE", &SetReport},
  };
  return options;
}

ParsedOptions ReadOptions(const std::vector<std::string>& args, RunSettings& run, RunOptions& options) {
  ParsedOptions parsed;
  std::size_t i = 1;
  // Captures i by reference; i moves on only once an option is accepted, so rest points at the
  // argument at fault.
  const auto fail = [&](OptionError::Kind kind, const std::string& typed, const CommandOption* option,
                        std::string value = {}, std::string why = {}) {
    parsed.error = OptionError{kind, typed, option, std::move(value), std::move(why)};
    parsed.rest = i;
    return parsed;
  };
  while (i < args.size() && args[i].starts_with("--") && !IsHelpOrVersion(args[i])) {
    const std::string& arg = args[i];
    if (IsEnd(arg)) {
      ++i;
      break;
    }
    // Only the first "=" divides: "--out=a=b" gives the name "--out" and the value "a=b". Without
    // one, find gives npos and substr takes the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const CommandOption* option = nullptr;
    for (const CommandOption& known : CommandOptions())
      if (name == known.name) option = &known;
    if (!option) return fail(OptionError::Kind::Unknown, arg, nullptr);
    std::string value;
    std::size_t used = 1;
    if (!option->value) {
      if (equals != std::string::npos) return fail(OptionError::Kind::ValueGiven, arg, option);
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else {
      // A single "-" passes this test, which lets "--files-from -" name standard input. A value
      // that itself begins with "--" can only be given after "=".
      if (i + 1 >= args.size() || args[i + 1].starts_with("--"))
        return fail(OptionError::Kind::MissingValue, arg, option);
      value = args[i + 1];
      used = 2;
    }
    std::string why = option->apply(value, run, options);
    // An empty value, as in "--out=", is no MissingValue: it reaches the setter, which decides.
    if (!why.empty()) return fail(OptionError::Kind::BadValue, arg, option, value, std::move(why));
    // Recorded only after acceptance, and as typed: "--jobs 4" adds two entries, "--jobs=4" one.
    // The closing "--" is not recorded.
    for (std::size_t k = i; k < i + used; ++k) options.given.push_back(args[k]);
    i += used;
  }
  parsed.rest = i;
  return parsed;
}

}  // namespace plorix
