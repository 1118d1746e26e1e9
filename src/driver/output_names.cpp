/*
 * Builds an output's path from its source's: placed first, then marked with the operation, then
 * given its extension. FirstFreeName looks for a free name at planning time. SaveUnderFreeName
 * commits later and searches again when `save` refuses, so the commit decides and the earlier look
 * is only a forecast.
 */
#include "driver/output_names.h"

#include <set>
#include <utility>

#include "os/file_tests.h"
#include "os/path.h"
#include "runtime/exceptions.h"
#include "settings/file_services.h"

namespace plorix {

// With root "in/" and folder "out/", "in/a/b.jpg" becomes "out/a/b.jpg"; a source that does not
// begin with root is appended whole.
std::string OutputPlace::For(const std::string& source) const {
  if (folder.empty()) return source;
  // Every listed name begins with the mask's folder (ListSourceFiles).
  return folder + source.substr(source.compare(0, root.size(), root) == 0 ? root.size() : 0);
}

bool OutputPlace::Listed(const std::string& path) const {
  if (listed.empty()) return false;
  const std::optional<FileIdentity> id = IdentityOf(path);
  // A path without an identity counts as not listed.
  return id && listed.count(*id) != 0;
}

std::string WantedOutputName(const std::string& source, const OperationInfo& operation, bool addOperationToName,
                             const OutputPlace& place) {
  std::string output = place.For(source);
  if (addOperationToName) output = RemoveFileExt(output) + "~" + operation.upper + ExtractFileExt(output);
  if (operation.outputExtension) output = ChangeFileExt(output, operation.outputExtension);
  return output;
}

std::string FirstFreeName(const std::string& wanted, bool overwrite) {
  return !overwrite && NameTaken(wanted) ? FreeFileName(wanted) : wanted;
}

std::string SaveUnderFreeName(const std::string& wanted, std::string first, bool overwrite, const SaveFn& save) {
  std::string output = std::move(first);
  if (overwrite) {
    save(output, OutputMode::Replace);
    return output;
  }
  std::set<std::string> refused;
  while (!save(output, OutputMode::CreateNew)) {
    refused.insert(output);
    // The search starts from `wanted` again, not from the refused name, so number suffixes do not
    // pile up.
    std::string next = FreeFileName(wanted);
    // Every numbered name is taken: the search hands the given one back.
    if (NameTaken(next) || refused.count(next) != 0) throw EFCreateError(next);
    output = std::move(next);
  }
  return output;
}

}  // namespace plorix
