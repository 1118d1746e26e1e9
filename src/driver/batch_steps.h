// One file of a batch, whole or in the steps the image threads take apart.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/jpeg_image.h"
#include "driver/operations.h"
#include "driver/options.h"
#include "driver/ordered_run.h"
#include "driver/output_names.h"
#include "driver/route.h"
#include "metadata/keep_metadata.h"
#include "metadata/notes.h"
#include "os/atomic_file.h"
#include "os/file_time.h"
#include "pixels/frame_pool.h"
#include "settings/settings_file.h"

namespace plorix {

// The folders in which a run has removed what killed runs left (see
// RemoveStaleTemporaries): each once, before the run first names a file
// there. Used on the batch's own thread only, which alone names files (the
// commits, in list order): no image thread ever holds one.
class TemporarySweeps {
 public:
  void Before(const std::string& folder);

 private:
  std::set<std::string> swept_;
};

// What one file needs of the run.
struct BatchRequest {
  const OperationInfo& operation;
  const RunSettings& run;
  TemporarySweeps* sweeps;  // none in runs that name no files
  const RunOptions& options = NoRunOptions();
  OutputPlace outputs{};  // where the outputs go
};

// What runs files (the batch, or one image thread): its JPEG object, set to
// the run's quality and to the pool, and its frame pool. `shared`: other
// files may be in flight beside this one, so a move short of memory is
// done again alone rather than given up.
struct FileTools {
  TJPEGImage& image;
  FramePool& frames;
  bool shared = false;
};

// Everything decided about one file's names and times before any work on
// it; how it is converted is its route (driver/route.h), chosen once its
// head is read.
struct FilePlan {
  std::string source;
  int quality = 70;  // for a thumbnail encoded again (the JPEG object has it already)
  // The source's time, read before any commit could replace the source
  // (YesKeepFileTime only).
  std::optional<FileModificationTime> sourceTime;
  bool overwrite = false;  // YesOverwrite
  std::string wanted;      // the output's name before any search for a free one
  // The name free now (the wanted one when replacing): where the output is
  // written, whether it replaces a file, and the first name the commit tries.
  std::string guess;
  // Where the unnamed output is made: beside the guess, or, when a link is
  // replaced, beside the file it leads to (which then gets the result, the
  // link staying as a rewrite in place would leave it).
  std::string writeTo;
  // --skip-done: the wanted output is there and no older than the source,
  // so nothing is done. An older one is the photo's own, out of date: it is
  // replaced (`overwrite`).
  bool upToDate = false;
  // For the run's report: the source's size, and when its work began.
  std::uint64_t sourceBytes = 0;
  std::chrono::steady_clock::time_point started;
};
FilePlan PlanFile(const std::string& source, const BatchRequest& request);

// The whole work for one source, the one-after-the-other way: load,
// transform, save under the name free now; gives the file's report.
FileReport ProcessFile(const FilePlan& plan, const BatchRequest& request, FileTools tools);

// The work for one source up to an output without a name. `done` false is
// the file's "-> Error" (the transform refused, a to_BMP source is gone).
struct ProducedFile {
  bool done = false;
  std::unique_ptr<AtomicFileWriter> output;  // set when done
  FileNotes notes;                           // for standard error: warnings, metadata, the refusal's reason
  std::string cause;                         // the refusal's reason alone, for the run's report
};
ProducedFile ProduceFile(const FilePlan& plan, const BatchRequest& request, FileTools tools);

// How the EXIF thumbnail of a photo on `photo`'s route is made: the same
// way as the photo, at the run's `quality`.
ThumbnailMaker ThumbnailMakerFor(const FileRoute& photo, int quality);

// Names a produced output as planned (the next free name when the planned
// one was taken meanwhile) and gives the file's report. The folder is swept
// of killed runs' leftovers first, through `sweeps` (none in runs that name
// no files).
FileReport CommitFile(const FilePlan& plan, ProducedFile& produced, TemporarySweeps* sweeps);

}  // namespace plorix
