/*
 * Builds the lines that tell a person what was wrong or left unread in a command line or in
 * plorix.ini, and the notes of the help screen. Functions here return text and print nothing; the
 * caller decides where it goes. They expect the argument vector as the program got it: its own
 * name at 0, then the operation, the mask and the quality. Typed words pass through Shown or
 * Quoted before they enter a line, and Cat joins the pieces. The suggestions for operations and
 * options share one search, Nearest, which gives places in a list of names that the callers turn
 * back into table entries.
 */
#include "driver/command_line_notes.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "driver/batch.h"
#include "os/arguments.h"
#include "os/diagnostics.h"
#include "os/file_tests.h"
#include "os/path.h"
#include "runtime/rtl_strings.h"
#include "text/text_helpers.h"
#include "text/utf8.h"

#ifndef PLORIX_VERSION
// A build that sets this has to give a quoted string literal: VersionNote joins it to "version "
// by placing the two literals side by side, which a bare number or a variable would not allow.
#define PLORIX_VERSION "unknown"
#endif

namespace plorix {
namespace {

// A text from the command line or the settings file as a line can show it:
// bytes that are no UTF-8 (a settings file in a code page) become "?".
std::string Shown(const std::string& text) {
  // Valid text keeps its accented letters; only its control characters are escaped.
  if (IsValidUtf8(text)) return EscapeControls(text);
  std::string shown;
  for (const char c : text) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
  return EscapeControls(shown);
}

// The parts one after the other: lines are built by appending (see "A
// compiler note" in docs/development.md).
std::string Cat(std::initializer_list<std::string_view> parts) {
  // The parts are views and own nothing. Temporaries such as Shown(text) in a call live until the
  // full expression ends, so they are still there while the loop copies them; a view kept in a
  // variable beyond that would dangle.
  std::string line;
  for (const std::string_view part : parts) line += part;
  return line;
}

std::string Quoted(const std::string& text) { return Cat({"\"", Shown(text), "\""}); }

// True when `text` reads as no integer at all: it gives whichever default
// is asked for, as the command line's quality and the settings file read it.
bool NoInteger(const std::string& text) { return ParseIntDef(text, 0) == 0 && ParseIntDef(text, 1) == 1; }

// The first argument, as the program compares it.
std::string FirstArgument(const std::vector<std::string>& args) { return args.size() >= 2 ? Trim(args[1]) : ""; }

// Optimal string alignment distance (an exchange of neighbours is one edit).
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the number of edits between the first i characters of a and the first j of b. The
  // extra row and column stand for an empty beginning, reached by deleting or inserting
  // everything, and also let either text be empty.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The last two characters of both beginnings are the same pair, exchanged. For ROT and RTO,
      // d[3][3] becomes d[1][1] + 1 = 1, where two replacements would have cost 2. The tests on i
      // and j keep the indexes from falling below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// "a", "a or b", "a, b or c": the operations' codes or the options' names.
std::string NameOf(const OperationInfo* operation) { return operation->code; }
std::string NameOf(const CommandOption* option) { return option->name; }
template <class T>
std::string OneOf(const std::vector<const T*>& found) {
  std::string text;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) text += i + 1 == found.size() ? " or " : ", ";
    text += NameOf(found[i]);
  }
  return text;
}

// Of `names` (upper case), the places of those nearest to `upper`: those it
// begins (at least three letters), else those one or two edits away (one for
// up to four letters), the nearest only, in order.
std::vector<std::size_t> Nearest(const std::string& upper, const std::vector<std::string>& names) {
  std::vector<std::size_t> found;
  // A beginning wins over any edit distance, since a shortened word can be many edits from the
  // full one: FLIP is five away from FLIP_HORZ. Every name it begins is returned. Below three
  // letters too many names would match by chance.
  if (upper.size() >= 3) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (std::string_view(names[i]).starts_with(upper)) found.push_back(i);
    if (!found.empty()) return found;
  }
  const std::size_t limit = upper.size() <= 4 ? 1 : 2;
  std::size_t best = limit + 1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t distance = EditDistance(upper, names[i]);
    if (distance < best) {
      best = distance;
      found.clear();
    }
    if (distance == best) found.push_back(i);
  }
  return found;
}

// What is wrong with an option, and what to write instead.
std::vector<std::string> OptionErrorNotes(const OptionError& error) {
  // An unknown option has no table entry, so error.option may be null here. The other kinds read
  // error.option without a test and must come with it set.
  const std::string usage =
      error.option
          ? Cat({error.option->name, error.option->value ? " " : "", error.option->value ? error.option->value : ""})
          : std::string();
  switch (error.kind) {
    case OptionError::Kind::Unknown: {
      std::string line = DiagnosticLine(Cat({Quoted(error.typed), " is not an option"}));
      const std::vector<const CommandOption*> nearest = NearestOptions(error.typed);
      if (!nearest.empty()) line += Cat({"; the nearest: ", OneOf(nearest)});
      return {line};
    }
    case OptionError::Kind::MissingValue:
      return {DiagnosticLine(Cat({error.option->name, " needs a value after it: ", usage}))};
    case OptionError::Kind::BadValue:
      return {DiagnosticLine(Cat({error.option->name, " ", Quoted(error.value), " is not read: ", error.why}))};
    case OptionError::Kind::ValueGiven:
      return {DiagnosticLine(Cat({Quoted(error.typed), ": ", error.option->name, " takes no value"}))};
  }
  return {};
}

// Why the arguments made no batch; empty when none were given.
std::vector<std::string> RefusalNotes(const std::vector<std::string>& args) {
  // Call this only when the arguments made no batch. It does not test the mask itself: with a
  // known operation and three or more arguments, it concludes at the end that the mask was empty.
  if (args.size() < 2) return {};
  const std::string typed = FirstArgument(args);
  const OperationInfo* operation = FindOperation(UpperCaseAscii(typed));
  if (!operation) {
    std::string line = DiagnosticLine(Cat({Quoted(typed), " is not an operation"}));
    const std::vector<const OperationInfo*> nearest = NearestOperations(typed);
    if (!nearest.empty()) line += Cat({"; the nearest: ", OneOf(nearest)});
    std::vector<std::string> lines{line};
    // The two were exchanged, as in plorix '*.jpg' rot_90: the second word is a known operation,
    // so the line shows the command with both in their places.
    if (args.size() >= 3 && FindOperation(UpperCaseAscii(Trim(args[2]))))
      lines.push_back(DiagnosticLine(Cat({"the operation comes first, then the mask: plorix ", Shown(Trim(args[2])),
                                          " ", QuotedArgument(Shown(args[1]))})));
    return lines;
  }
  const std::string example = Cat({"plorix ", operation->code, " '*.jpg'"});
  if (args.size() == 2) return {DiagnosticLine(Cat({operation->code, " needs a mask after it: ", example}))};
  return {DiagnosticLine(
      Cat({"the mask ", Quoted(args[2]), " is empty once its blanks and quotes are taken off: ", example}))};
}

}  // namespace

bool AsksForHelp(const std::vector<std::string>& args) {
  // The comparison is exact after trimming, so --HELP is not taken for a request, unlike an
  // operation's code, which is looked up in upper case.
  const std::string first = FirstArgument(args);
  return first == "--help" || first == "-h" || first == "-?" || first == "/?";
}

bool AsksForVersion(const std::vector<std::string>& args) { return FirstArgument(args) == "--version"; }

std::string VersionNote() { return DiagnosticLine("version " PLORIX_VERSION); }

std::vector<std::string> HelpScreenNotes(const std::vector<std::string>& args, const std::string& settingsPath,
                                         const OptionError* optionError) {
  std::vector<std::string> lines{DiagnosticLine(Cat({"the settings file is ", Shown(settingsPath)}))};
  lines.push_back(DiagnosticLine("keys you may add to its [SAVE] section:"));
  // The widest key sets the column where the explanations start, so every line is measured before
  // the first one is built.
  std::size_t width = 0;
  for (const OptInKey& key : OptInKeys()) width = std::max(width, std::string_view(key.key).size());
  for (const OptInKey& key : OptInKeys()) {
    // Indented under the line that introduces them.
    std::string line = DiagnosticLine(Cat({"  ", key.key, "=1"}));
    line.append(width - std::string_view(key.key).size() + 2, ' ');
    line += key.what;
    lines.push_back(line);
  }
  {
    const std::string_view folder = "OutputFolder=DIR";
    std::string line = DiagnosticLine(Cat({"  ", folder}));
    // This line has no "=1" added, so the 4 covers those two characters and the gap of two, and
    // its text starts in the same column as the keys above. The subtraction is unsigned: the
    // widest key must have at least 12 characters, as the folder text has 16.
    line.append(width + 4 - folder.size(), ' ');
    line += "outputs go under DIR, in the folders their photos have below the mask's";
    lines.push_back(line);
  }
  lines.push_back(
      DiagnosticLine("options before the operation, for this run only (plorix --keep-metadata rot_90 '*.jpg'):"));
  const auto usage = [](const CommandOption& option) {
    return Cat({option.name, option.value ? " " : "", option.value ? option.value : ""});
  };
  // The options form a column of their own, measured anew with their value's name included.
  width = 0;
  for (const CommandOption& option : CommandOptions()) width = std::max(width, usage(option).size());
  for (const CommandOption& option : CommandOptions()) {
    std::string line = DiagnosticLine(Cat({"  ", usage(option)}));
    line.append(width - usage(option).size() + 2, ' ');
    line += option.mirrors ? Cat({"as ", option.mirrors}) : option.what;
    lines.push_back(line);
  }
  // Entries from place kOperationCount on are the additional operations, so the table's order
  // matters: an operation placed earlier gets no line here.
  for (const OperationInfo& op : AllOperations().subspan(kOperationCount))
    lines.push_back(DiagnosticLine(Cat({"also the operation ", op.code, ": ", op.addition ? op.addition : ""})));
  lines.push_back(DiagnosticLine("rot_90 turns counter-clockwise; for a quarter turn clockwise use rot_270"));
  lines.push_back(DiagnosticLine(
      "quote a mask with * or ? (plorix flip_horz '*.jpg'), or a shell expands it before plorix sees it"));
  // An option error stands alone, since the arguments after it may not be where RefusalNotes
  // expects them. Someone who asked for help has made no mistake and gets neither.
  if (optionError) {
    for (std::string& line : OptionErrorNotes(*optionError)) lines.push_back(std::move(line));
  } else if (!AsksForHelp(args)) {
    for (std::string& line : RefusalNotes(args)) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<const OperationInfo*> NearestOperations(const std::string& typed) {
  // The names are collected in table order and none is left out, so a place found by Nearest is
  // also the place in AllOperations.
  std::vector<std::string> names;
  for (const OperationInfo& op : AllOperations()) names.emplace_back(op.upper);
  std::vector<const OperationInfo*> found;
  for (const std::size_t i : Nearest(UpperCaseAscii(Trim(typed)), names)) found.push_back(&AllOperations()[i]);
  return found;
}

std::vector<const CommandOption*> NearestOptions(const std::string& typed) {
  std::string_view name = typed;
  // A value joined to the name is cut off and leading dashes go, so both -skip-done and
  // --skip-done=1 are compared as SKIP-DONE. Without a '=' the whole text stays.
  name = name.substr(0, name.find('='));
  while (name.starts_with('-')) name.remove_prefix(1);
  std::vector<std::string> names;
  // Each table name loses its first two characters, the dashes. A name shorter than that would
  // make substr throw.
  for (const CommandOption& option : CommandOptions())
    names.push_back(UpperCaseAscii(std::string(option.name).substr(2)));
  std::vector<const CommandOption*> found;
  for (const std::size_t i : Nearest(UpperCaseAscii(std::string(name)), names)) found.push_back(&CommandOptions()[i]);
  return found;
}

std::vector<std::string> QualityNotes(const std::vector<std::string>& args, const OperationInfo& operation,
                                      int settingsQuality) {
  // Without a fourth element no quality was typed, and then there are no later arguments either.
  if (args.size() < 4) return {};
  std::vector<std::string> lines;
  const std::string& argument = args[3];
  const std::string trimmed = Trim(argument);
  const bool number = !NoInteger(trimmed);
  // Text that is no integer counts as 0 here, and QualityOrDefault settles what the run uses. A
  // result that differs from the number typed shows below that the number was not accepted.
  const int used = QualityOrDefault(ParseIntDef(trimmed, 0));
  std::string usedText = Cat({"this run uses quality ", std::to_string(used)});
  if (used != settingsQuality) usedText += Cat({", not the ", std::to_string(settingsQuality), " of plorix.ini"});
  if (!number) {
    lines.push_back(DiagnosticLine(
        Cat({Quoted(argument), " was not read as a quality (a whole number from 5 to 100); ", usedText})));
  } else if (used != ParseIntDef(trimmed, 0)) {
    lines.push_back(DiagnosticLine(Cat({"quality ", Quoted(argument), " is outside 5 to 100; ", usedText})));
  }
  if (args.size() > 4) {
    constexpr std::size_t kNamed = 3;
    const std::size_t extra = args.size() - 4;
    std::string more = DiagnosticLine(
        Cat({std::to_string(extra),
             extra == 1 ? " more argument after the quality was" : " more arguments after the quality were",
             " not read: "}));
    // With eight elements, extra is 4: those at 4, 5 and 6 are named, then "and 1 more" follows.
    for (std::size_t i = 4; i < args.size() && i < 4 + kNamed; ++i) more += Cat({i > 4 ? ", " : "", Shown(args[i])});
    if (extra > kNamed) more += Cat({" and ", std::to_string(extra - kNamed), " more"});
    lines.push_back(more);
  }
  // A shell turns an unquoted *.jpg into the names it matches: the first
  // becomes the mask, the second the quality. A mask that still holds a
  // wildcard was quoted.
  const std::string& mask = args[2];
  const bool expanded = mask.find_first_of("*?") == std::string::npos;
  // Two signs point to an expanded mask: arguments left over after the quality, or a quality that
  // is no number but names something on disk, as in plorix rot_90 a.jpg b.jpg. The disk is asked
  // only when the first sign is missing.
  if (expanded && (args.size() > 4 || (!number && (NameTaken(argument) || IsFolder(argument))))) {
    const std::string meant = Cat({ExtractFilePath(mask), "*", ExtractFileExt(mask)});
    lines.push_back(
        DiagnosticLine(Cat({"if a shell expanded an unquoted mask, only its first name, ", Quoted(mask),
                            ", was the mask; quote it: plorix ", operation.code, " ", QuotedArgument(Shown(meant))})));
  }
  return lines;
}

std::vector<std::string> FolderMaskNotes(const std::string& mask, const OperationInfo& operation) {
  // The tests run from cheap to costly: the folder is listed only for a mask without wildcards
  // that names a folder. A mask that does yield files needs no advice.
  if (mask.find_first_of("*?") != std::string::npos || !IsFolder(mask) || !ListSourceFiles(mask).empty()) return {};
  std::string meant = mask;
  // The search runs from the end for a separator already in use and passes over the colon of a
  // drive. A bare "trip" has none and gets '/'.
  if (!IsPathDelimiter(meant.back())) {
    // The folder's own separator where it has one ("C:\Photos\trip").
    const auto last = std::find_if(meant.rbegin(), meant.rend(), [](char c) { return IsPathDelimiter(c) && c != ':'; });
    meant += last != meant.rend() ? *last : '/';
  }
  meant += "*.jpg";
  return {DiagnosticLine(Cat({Quoted(mask), " is a folder, and a mask names files; for the photos in it: plorix ",
                              operation.code, " ", QuotedArgument(Shown(meant))}))};
}

std::vector<std::string> UnreadValueNotes(const std::vector<UnreadValue>& unread) {
  std::vector<std::string> lines;
  for (const UnreadValue& value : unread) {
    const std::string setting = Cat({value.key, "=", Shown(value.written)});
    // The order matters: a number that was read can only be out of range, and an empty value has
    // to be caught before it is called no number.
    const char* wrong = value.number            ? " is outside 5 to 100"
                        : value.written.empty() ? " is empty"
                                                : " is not a number";
    if (value.yesNo) {
      lines.push_back(DiagnosticLine(
          Cat({"in plorix.ini, ", setting, wrong, ", so it counts as ", std::to_string(value.used),
               value.used ? " (on)" : " (off)", "; write ", value.key, "=1 for on, ", value.key, "=0 for off"})));
    } else {
      lines.push_back(DiagnosticLine(
          Cat({"in plorix.ini, ", setting, wrong, ", so quality ", std::to_string(value.used), " is used"})));
    }
  }
  return lines;
}

std::vector<std::string> StrayKeyNotes(const std::vector<StrayKey>& stray) {
  std::vector<std::string> lines;
  for (const StrayKey& key : stray) {
    const std::string home = Cat({"[", key.home, "]"});
    const std::string where = Cat({"[", Shown(key.section), "]"});
    std::string line = DiagnosticLine(Cat({"in plorix.ini, ", key.key, "=", Shown(key.written), " on line ",
                                           std::to_string(key.line), " is not read: "}));
    // Where the line stands, and the section to write it in instead.
    std::string target = home;
    // Each case explains where the line stands; what to do about it is added after the switch,
    // using target.
    switch (key.place) {
      case StrayKey::Place::Repeated:
        lines.push_back(Cat({line, "the ", key.key, "=", Shown(key.countedValue), " above it in ", home,
                             " counts; change that line and delete this one"}));
        // This goes on to the next key, not merely out of the switch: the line already says what
        // to change, and the ending below would repeat it.
        continue;
      case StrayKey::Place::LaterSection:
        line += Cat({"it stands in a later ", where, " section, and only the first is read"});
        // Both sections bear the same name here, so only "the first" tells them apart.
        target = Cat({"the first ", home});
        break;
      case StrayKey::Place::OtherSection:
        line += Cat({"it stands in ", where, ", and plorix reads it only in ", home});
        break;
      case StrayKey::Place::NoSection:
        line += Cat({"it stands before any section, and plorix reads it only in ", home});
        break;
    }
    // When the right section already holds the key, moving this line there would only make a
    // repeated one, so the advice is to edit the line that counts.
    if (key.counted) {
      line += Cat(
          {"; ", target, " holds ", key.key, "=", Shown(key.countedValue), ": change that line and delete this one"});
    } else {
      line += Cat({"; move it into ", target});
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace plorix
