// What plorix tells a person on standard error about the request itself: a
// command line that made no batch, a quality it could not read, a folder
// given as the mask, a settings value it could not take or a key that stands
// where it is not read. Standard output, the exit status and the settings
// file stay exactly as they are; these only add lines for people.
#pragma once

#include <string>
#include <vector>

#include "driver/operations.h"
#include "driver/options.h"
#include "settings/settings_file.h"

namespace plorix {

// `args` below are the command line, the program's name first.

// True for "--help", "-h", "-?" and "/?" as the first argument.
bool AsksForHelp(const std::vector<std::string>& args);
// True for "--version" as the first argument.
bool AsksForVersion(const std::vector<std::string>& args);

// "plorix: version X.Y.Z".
std::string VersionNote();

// After the help screen: where the settings file is and the photographer's
// keys it takes, the options, each operation the help screen does not list,
// that rot_90 turns counter-clockwise, that a mask with * is quoted; then,
// unless help was asked for, why the arguments made no batch: the option
// that was wrong (`optionError`), else what is wrong with the operation and
// mask (not an operation, and the nearest ones; no mask; an empty mask).
// `args` are then those after the options.
std::vector<std::string> HelpScreenNotes(const std::vector<std::string>& args, const std::string& settingsPath,
                                         const OptionError* optionError = nullptr);

// The operations nearest to a code that is none: those it begins (at least
// three letters), else those one or two edits away (one for a code of up to
// four letters), the nearest only, in table order. Letters without case.
std::vector<const OperationInfo*> NearestOperations(const std::string& typed);

// The options nearest to one that is none, as NearestOperations finds them
// (the "--" and any "=value" aside).
std::vector<const CommandOption*> NearestOptions(const std::string& typed);

// For a batch with a third argument: a quality that is no number or out of
// range (and the quality used instead, with the settings file's when that
// differs), arguments after it, and a mask the shell probably expanded.
std::vector<std::string> QualityNotes(const std::vector<std::string>& args, const OperationInfo& operation,
                                      int settingsQuality);

// After a batch whose mask names a folder and no file: the mask meant,
// probably (the folder's *.jpg).
std::vector<std::string> FolderMaskNotes(const std::string& mask, const OperationInfo& operation);

// The settings file's values the run could not take as written.
std::vector<std::string> UnreadValueNotes(const std::vector<UnreadValue>& unread);

// The settings file's key lines that stand where they are not read, each
// with what to do instead.
std::vector<std::string> StrayKeyNotes(const std::vector<StrayKey>& stray);

}  // namespace plorix
