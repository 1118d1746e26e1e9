#include "driver/batch.h"

#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "codec/jpeg_image.h"
#include "driver/batch_steps.h"
#include "driver/jobs.h"
#include "driver/parallel_batch.h"
#include "imaging/downscale.h"
#include "imaging/flip.h"
#include "imaging/jpg_to_bmp.h"
#include "imaging/rotate.h"
#include "pixels/frame_pool.h"
#include "pixels/helper_threads.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/exceptions.h"
#include "platform/file_tests.h"
#include "platform/path.h"
#include "settings/file_services.h"
#include "settings/settings_file.h"

namespace plorix {
namespace {

const char kSeparator[] = "================================";

// Names a finished output through `save` as `output`. With overwriting off a
// name that appeared between the choice and the commit is never replaced: the
// next free name is looked for and the commit tried again. A name refused
// once is never tried again: a folder that appeared under it does not count
// as taken, so the search would hand it back for ever; it ends the batch as
// a folder there at the start does. Every try refuses a new name, and there
// are finitely many, so the retries end. Gives the name given.
using SaveFn = std::function<bool(const std::string& path, OutputMode mode)>;

std::string SaveUnderFreeName(const std::string& wanted, std::string output, bool overwrite, const SaveFn& save) {
  if (overwrite) {
    save(output, OutputMode::Replace);
    return output;
  }
  std::set<std::string> refused;
  while (!save(output, OutputMode::CreateNew)) {
    refused.insert(output);
    std::string next = FreeFileName(wanted);
    // Every numbered name is taken: the search hands the given one back.
    if (NameTaken(next) || refused.count(next) != 0) throw EFCreateError("Cannot create file " + next);
    output = std::move(next);
  }
  return output;
}

// The transform of a JPEG operation on the loaded worker.
bool TransformWorker(const OperationInfo& operation, TJPEGImage& worker) {
  switch (operation.work) {
    case OperationWork::Flip: return FlipJPG(&worker, operation.parameter != 0);
    case OperationWork::Downscale: return DownscaleJPG(&worker, static_cast<double>(operation.parameter));
    case OperationWork::Rotate: return RotateJPG(operation.parameter, &worker);
    case OperationWork::ToBmp: break;  // no JPEG round trip: handled apart
  }
  return false;
}

}  // namespace

std::string WantedOutputName(const std::string& source, const OperationInfo& operation, bool addOperationToName) {
  std::string output = source;
  if (addOperationToName) output = RemoveFileExt(source) + "~" + operation.upper + ExtractFileExt(source);
  if (operation.outputExtension) output = ChangeFileExt(output, operation.outputExtension);
  return output;
}

std::string ProcessFile(const std::string& source, const BatchRequest& job, FileTools tools) {
  ProducedFile produced = ProduceFile(source, job, tools);
  return CommitFile(source, job, produced);
}

// The output is produced once into an unnamed file and named afterwards; a
// name taken meanwhile only moves the finished file to the next free name.
ProducedFile ProduceFile(const std::string& source, const BatchRequest& job, FileTools tools) {
  TJPEGImage& worker = tools.worker;
  ProducedFile produced;
  // The name free now decides where the output is written and whether an
  // existing file may be replaced; the name itself is chosen again at commit.
  const std::string guess = MakeOutputName(source, job.operation, job.run.addOperationToName, job.run.overwrite);
  // A replaced name that is a link is written through: the file it names
  // gets the result and the link stays, as a rewrite in place would leave
  // them. The unnamed file is made beside that file, so that it can take
  // the file's name.
  const std::string writeTo = job.run.overwrite ? WriteTargetOf(guess) : guess;
  if (job.operation.work == OperationWork::ToBmp) {
    // No output at all when the source is gone.
    produced.output = JPGToBMPOutput(source, writeTo, job.run.quality, &tools.frames);
    if (!produced.output) return produced;
  } else {
    worker.LoadFromFile(source);
    if (!TransformWorker(job.operation, worker)) return produced;
    produced.output = std::make_unique<AtomicFileWriter>(writeTo);
    worker.SaveTo(*produced.output);
  }
  // An output that will replace a file must be on disk before its name: the
  // flush happens here, on the image thread, so that commits in list order
  // do not wait for the disk one after the other.
  if (job.run.overwrite && NameTaken(guess)) produced.output->Flush();
  produced.done = true;
  return produced;
}

std::string CommitFile(const std::string& source, const BatchRequest& job, ProducedFile& produced) {
  if (!produced.done) return ExtractFileName(source) + "  -> Error";
  const std::string wanted = WantedOutputName(source, job.operation, job.run.addOperationToName);
  std::string output = MakeOutputName(source, job.operation, job.run.addOperationToName, job.run.overwrite);
  if (job.sweeps) job.sweeps->Before(ExtractFilePath(job.run.overwrite ? WriteTargetOf(output) : output));
  output = SaveUnderFreeName(wanted, output, job.run.overwrite, [&](const std::string& path, OutputMode mode) {
    return produced.output->Commit(mode, mode == OutputMode::Replace ? WriteTargetOf(path) : path);
  });
  return ExtractFileName(output) + "  -> Ok";
}

void TemporarySweeps::Before(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (swept_.insert(folder).second) RemoveStaleTemporaries(folder);
}

std::string MakeOutputName(const std::string& source, const OperationInfo& operation, bool addOperationToName,
                           bool overwrite) {
  std::string output = WantedOutputName(source, operation, addOperationToName);
  if (!overwrite && NameTaken(output)) output = FreeFileName(output);
  return output;
}

std::vector<std::string> ListSourceFiles(const std::string& mask) {
  const std::string folder = ExtractFilePath(mask);
  std::vector<std::string> sources;
  for (const DirEntry& entry : SearchDirectory(mask)) {
    // Folders (links to folders included) are skipped, and so is anything
    // that is not a regular file: reading a FIFO would block the batch.
    if (entry.isDirectory || !entry.isRegular || entry.size == 0) continue;
    // Another run's file on its way to its name is no photo of the user's.
    if (ParseTemporaryFileName(entry.name)) continue;
    sources.push_back(folder + entry.name);
  }
  return sources;
}

void RunBatch(const OperationInfo& operation, const std::string& mask, const RunSettings& run,
              const std::string& settingsPath) {
  TemporarySweeps sweeps;
  const BatchRequest job{operation, run, &sweeps};
  const int jobs = BatchJobCount();

  RecordStart(settingsPath);
  WriteConsoleLine(kSeparator);
  WriteConsoleLine("Start");
  // Outputs go beside their sources.
  sweeps.Before(ExtractFilePath(mask));
  const std::vector<std::string> sources = ListSourceFiles(mask);
  if (sources.empty()) {
    WriteConsoleLine("Files not found : " + mask);
  } else {
    if (jobs > 1 && sources.size() > 1) {
      RunFilesInParallel(sources, job, jobs);
    } else {
      // One image thread: the files one after the other on this thread. One
      // pool for the batch: its budget is read once, here, and a frame on
      // huge pages goes on from file to file. With processors to spare (a
      // single file and PLORIX_JOBS above 1) a large file's decoder runs a
      // band ahead of its encoder on a helper thread; with one job there is
      // no other thread at all.
      FramePool frames(MemoryBudget::Read());
      HelperThreads helpers(jobs - 1);
      TJPEGImage worker;
      worker.SetFramePool(&frames);
      worker.SetCompressionQuality(run.quality);
      if (jobs > 1) worker.SetHelperThreads(&helpers);
      for (const std::string& source : sources) WriteConsoleLine(ProcessFile(source, job, {worker, frames}));
    }
  }
  WriteConsoleLine("Finish");
  WriteConsoleLine(kSeparator);
  RecordFinish(settingsPath);
}

}  // namespace plorix
