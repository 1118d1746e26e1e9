// The names a batch gives its outputs: beside the source, with the
// operation's code and extension where the run asks for them, and the next
// free name while one is taken (FreeFileName, settings/file_services.h: the
// settings file's write probe numbers its name the same way).
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "driver/operations.h"
#include "os/atomic_file.h"
#include "os/file_identity.h"

namespace plorix {

// Where a run's outputs go: beside their sources, or under a folder of the
// user's (OutputFolder, --out), each in its source's folder as that stands
// below the mask's folder. There an output never takes the place of a file
// the run lists: those are named in `listed` before the first file is planned.
struct OutputPlace {
  std::string folder;  // ends in a delimiter; empty: beside the sources
  std::string root;    // the mask's folder, as every listed name begins
  std::set<FileIdentity> listed;

  // The source's name moved under the folder.
  std::string For(const std::string& source) const;
  // Whether `path` is a file the run lists (never, beside the sources).
  bool Listed(const std::string& path) const;
};

// The output name before any search for a free one, in `place`.
std::string WantedOutputName(const std::string& source, const OperationInfo& operation, bool addOperationToName,
                             const OutputPlace& place = {});

// The name an output of `wanted` would get now: the wanted one, or with
// overwriting off the first free one.
std::string FirstFreeName(const std::string& wanted, bool overwrite);

// Names a finished output through `save`: as `first` (FirstFreeName of
// `wanted` when the output was planned). A name that appeared between the
// choice and the commit is never replaced: with overwriting off the next free
// name is looked for and the commit tried again. A name refused once is never
// tried again: a folder that appeared under it does not count as taken, so
// the search would hand it back for ever; it ends the batch as a folder there
// at the start does. Every try refuses a new name, and there are finitely
// many, so the retries end. Gives the name given.
using SaveFn = std::function<bool(const std::string& path, OutputMode mode)>;
std::string SaveUnderFreeName(const std::string& wanted, std::string first, bool overwrite, const SaveFn& save);

}  // namespace plorix
