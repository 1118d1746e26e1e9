#include "driver/batch.h"

#include <functional>
#include <memory>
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
#include "platform/threads.h"
#include "settings/file_services.h"
#include "settings/settings_file.h"

namespace plorix {
namespace {

const char kSeparator[] = "================================";

// Names a finished output through `save` as `output`. With overwriting off a
// name that appeared between the choice and the commit is never replaced: the
// next free name is looked for and the commit tried again. Gives the name
// given.
using SaveFn = std::function<bool(const std::string& path, OutputMode mode)>;

std::string SaveUnderFreeName(const std::string& wanted, std::string output, bool overwrite, const SaveFn& save) {
  if (overwrite) {
    save(output, OutputMode::Replace);
    return output;
  }
  while (!save(output, OutputMode::CreateNew)) {
    std::string next = FreeFileName(wanted);
    // Every numbered name is taken: the search hands the given one back.
    if (NameTaken(next)) throw EFCreateError("Cannot create file " + next);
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
  if (job.operation.work == OperationWork::ToBmp) {
    // No output at all when the source is gone.
    produced.output = JPGToBMPOutput(source, guess, job.run.quality, &tools.frames);
    if (!produced.output) return produced;
  } else {
    worker.LoadFromFile(source);
    if (!TransformWorker(job.operation, worker)) return produced;
    produced.output = std::make_unique<AtomicFileWriter>(guess);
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
  output = SaveUnderFreeName(wanted, output, job.run.overwrite, [&](const std::string& path, OutputMode mode) {
    return produced.output->Commit(mode, path);
  });
  return ExtractFileName(output) + "  -> Ok";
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
    sources.push_back(folder + entry.name);
  }
  return sources;
}

void RunBatch(const OperationInfo& operation, const std::string& mask, const RunSettings& run,
              const std::string& settingsPath) {
  const BatchRequest job{operation, run};
  const int jobs = BatchJobCount();
  // Before the first thread besides this one: every thread's cost is then
  // its small stack, which the image threads' plan counts.
  if (jobs > 1) PrepareThreads();

  RecordStart(settingsPath);
  WriteConsoleLine(kSeparator);
  WriteConsoleLine("Start");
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
