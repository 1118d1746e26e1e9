// One file of a batch, whole or in the steps the image threads take apart.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codec/jpeg_image.h"
#include "driver/operations.h"
#include "driver/ordered_run.h"
#include "os/atomic_file.h"
#include "os/file_time.h"
#include "pixels/frame_pool.h"
#include "settings/settings_file.h"

namespace plorix {

// The folders in which a run has removed what killed runs left (see
// RemoveStaleTemporaries): each once, before the run first names a file
// there. Only the batch's own thread names files (the commits, in list order).
class TemporarySweeps {
 public:
  void Before(const std::string& folder);

 private:
  std::mutex mutex_;
  std::set<std::string> swept_;  // guarded by mutex_
};

// What one file needs of the run.
struct BatchRequest {
  const OperationInfo& operation;
  const RunSettings& run;
  TemporarySweeps* sweeps;  // none in runs that name no files
};

// What runs files (the batch, or one image thread): its JPEG object, set to
// the run's quality and to the pool, and its frame pool.
struct FileTools {
  TJPEGImage& image;
  FramePool& frames;
};

// The whole work for one source, the one-after-the-other way: load,
// transform, save under the name free now; gives the file's report.
FileReport ProcessFile(const std::string& source, const BatchRequest& request, FileTools tools);

// The work for one source up to an output without a name. `done` false is
// the file's "-> Error" (the transform refused, a to_BMP source is gone).
struct ProducedFile {
  bool done = false;
  std::unique_ptr<AtomicFileWriter> output;  // set when done
  // The source's time, read before any commit could replace the source
  // (YesKeepFileTime only).
  std::optional<FileModificationTime> sourceTime;
  std::vector<std::string> notes;  // for standard error: warnings, the refusal's reason
};
ProducedFile ProduceFile(const std::string& source, const BatchRequest& request, FileTools tools);

// Names a produced output as ProcessFile would have named it now (the next
// free name with overwriting off) and gives the file's report.
FileReport CommitFile(const std::string& source, const BatchRequest& request, ProducedFile& produced);

}  // namespace plorix
