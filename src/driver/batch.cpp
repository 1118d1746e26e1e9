#include "driver/batch.h"

#include <memory>
#include <utility>

#include "codec/jpeg_image.h"
#include "driver/batch_report.h"  // and the steps of one file
#include "driver/jobs.h"
#include "driver/output_names.h"
#include "driver/parallel_batch.h"
#include "imaging/downscale.h"
#include "imaging/flip.h"
#include "imaging/jpg_to_bmp.h"
#include "imaging/rotate.h"
#include "metadata/keep_metadata.h"
#include "metadata/notes.h"
#include "os/atomic_file.h"
#include "os/console.h"
#include "os/diagnostics.h"
#include "os/file_tests.h"
#include "os/file_time.h"
#include "os/path.h"
#include "os/threads.h"
#include "pixels/frame_pool.h"
#include "pixels/helper_threads.h"
#include "runtime/dir_search.h"
#include "settings/settings_file.h"

namespace plorix {
namespace {

const char kSeparator[] = "================================";

// The transform of a JPEG operation on the loaded image.
bool TransformImage(const OperationInfo& operation, TJPEGImage& image) {
  switch (operation.work) {
    case OperationWork::FlipHorizontal: return FlipJPG(&image, true);
    case OperationWork::FlipVertical: return FlipJPG(&image, false);
    case OperationWork::Downscale: return DownscaleJPG(&image, static_cast<double>(operation.parameter));
    case OperationWork::Rotate: return RotateJPG(operation.parameter, &image);
    case OperationWork::ToBmp: break;  // no JPEG round trip: handled apart
  }
  return false;
}

// The flip or turn an operation makes of the picture; none for a downscale.
PictureTurn TurnOf(const OperationInfo& operation) {
  switch (operation.work) {
    case OperationWork::FlipHorizontal: return PictureTurn::MirrorLeftRight();
    case OperationWork::FlipVertical: return PictureTurn::MirrorTopBottom();
    case OperationWork::Rotate:
      if (operation.parameter == 90) return PictureTurn::QuarterCounterClockwise();
      if (operation.parameter == 180) return PictureTurn::Half();
      if (operation.parameter == 270) return PictureTurn::QuarterClockwise();
      return PictureTurn();
    case OperationWork::Downscale:
    case OperationWork::ToBmp: break;
  }
  return PictureTurn();
}

// Why the operation refused a file it decoded, for standard error.
std::string RefusalReason(const OperationInfo& operation, TJPEGImage& image) {
  if (operation.work != OperationWork::Downscale) return "the operation refused it; no output was written";
  // The size, from the picture the downscale judged: a colour file's pixels
  // stay undecoded here, a grayscale one is small on one side at least.
  TBitmap judged;
  image.AssignTo(judged);
  const std::string factor = std::to_string(operation.parameter);
  return std::to_string(judged.Width()) + " x " + std::to_string(judged.Height()) + " pixels cannot be divided by " +
         factor + ": both sides must be larger than " + factor + " pixels; no output was written";
}

// A JPEG operation with the source's metadata kept or its picture turned
// upright (the keys that ask for it only: without them nothing here runs).
void ProduceJpegWithMetadata(const std::string& source, const BatchRequest& request, TJPEGImage& image,
                             ProducedFile& produced, const std::string& writeTo) {
  std::vector<std::string> metadataNotes;
  std::vector<JpegMarker> segments = CarriedSegments(image.StoredBytes());
  if (request.run.autoOrient)
    image.SetDecodeTurn(PictureTurn::ToUpright(SourceOrientation(segments, source, &metadataNotes)));
  if (!TransformImage(request.operation, image)) {
    produced.notes = WarningNotes(source, image.DecodeWarnings());
    produced.notes.insert(produced.notes.end(), metadataNotes.begin(), metadataNotes.end());
    produced.notes.push_back(FileNote(source, RefusalReason(request.operation, image)));
    return;
  }
  if (request.run.keepMetadata) {
    const OutputFacts facts{TurnOf(request.operation), request.run.autoOrient,
                            static_cast<std::uint32_t>(image.Width()), static_cast<std::uint32_t>(image.Height()),
                            request.run.quality};
    EditForOutput(segments, facts, source, &metadataNotes);
  } else {
    segments.clear();
  }
  produced.output = std::make_unique<AtomicFileWriter>(writeTo);
  image.SaveTo(*produced.output, segments);
  produced.notes = WarningNotes(source, image.DecodeWarnings());
  produced.notes.insert(produced.notes.end(), metadataNotes.begin(), metadataNotes.end());
}

}  // namespace

FileReport ProcessFile(const std::string& source, const BatchRequest& request, FileTools tools) {
  ProducedFile produced = ProduceFile(source, request, tools);
  return CommitFile(source, request, produced);
}

// The output is produced once into an unnamed file and named afterwards; a
// name taken meanwhile only moves the finished file to the next free name.
ProducedFile ProduceFile(const std::string& source, const BatchRequest& request, FileTools tools) {
  TJPEGImage& image = tools.image;
  ProducedFile produced;
  // The name free now decides where the output is written and whether an
  // existing file may be replaced; the name itself is chosen again at commit.
  const std::string guess =
      MakeOutputName(source, request.operation, request.run.addOperationToName, request.run.overwrite);
  // A replaced name that is a link is written through: the file it names
  // gets the result and the link stays, as a rewrite in place would leave
  // them. The unnamed file is made beside that file, so that it can take
  // the file's name.
  const std::string writeTo = request.run.overwrite ? WriteTargetOf(guess) : guess;
  if (request.run.keepFileTime) produced.sourceTime = ReadModificationTime(source);
  if (request.operation.work == OperationWork::ToBmp) {
    // No output at all when the source is gone.
    std::vector<int> warnings;
    std::vector<std::string> metadataNotes;
    produced.output = JPGToBMPOutput(source, writeTo, &tools.frames, request.run.autoOrient, &warnings, &metadataNotes);
    if (!produced.output) {
      produced.notes.push_back(FileNote(source, "it was removed after the listing; no output was written"));
      return produced;
    }
    produced.notes = WarningNotes(source, warnings);
    produced.notes.insert(produced.notes.end(), metadataNotes.begin(), metadataNotes.end());
  } else if (request.run.keepMetadata || request.run.autoOrient) {
    image.LoadFromFile(source);
    ProduceJpegWithMetadata(source, request, image, produced, writeTo);
    if (!produced.output) return produced;
  } else {
    image.LoadFromFile(source);
    if (!TransformImage(request.operation, image)) {
      produced.notes = WarningNotes(source, image.DecodeWarnings());
      produced.notes.push_back(FileNote(source, RefusalReason(request.operation, image)));
      return produced;
    }
    produced.output = std::make_unique<AtomicFileWriter>(writeTo);
    image.SaveTo(*produced.output);
    produced.notes = WarningNotes(source, image.DecodeWarnings());
  }
  // An output that will replace a file must be on disk before its name: the
  // flush happens here, on the image thread, so that commits in list order
  // do not wait for the disk one after the other.
  if (request.run.overwrite && NameTaken(guess)) produced.output->Flush();
  produced.done = true;
  return produced;
}

FileReport CommitFile(const std::string& source, const BatchRequest& request, ProducedFile& produced) {
  if (!produced.done) return {ExtractFileName(source) + "  -> Error", std::move(produced.notes), false};
  const std::string wanted = WantedOutputName(source, request.operation, request.run.addOperationToName);
  // A free name lies in the wanted name's folder; a replaced one is written
  // where it leads.
  if (request.sweeps) request.sweeps->Before(ExtractFilePath(request.run.overwrite ? WriteTargetOf(wanted) : wanted));
  const std::string output =
      SaveUnderFreeName(wanted, request.run.overwrite, [&](const std::string& path, OutputMode mode) {
        return produced.output->Commit(mode, mode == OutputMode::Replace ? WriteTargetOf(path) : path);
      });
  if (produced.sourceTime && !WriteModificationTime(output, *produced.sourceTime))
    produced.notes.push_back(FileNote(output, "the source's modification time could not be given to the output"));
  return {ExtractFileName(output) + "  -> Ok", std::move(produced.notes), true};
}

void TemporarySweeps::Before(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (swept_.insert(folder).second) RemoveStaleTemporaries(folder);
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

namespace {

void RunFiles(const BatchRequest& request, const std::string& mask, int jobs, const std::string& settingsPath,
              BatchReporter& reporter) {
  const RunSettings& run = request.run;
  RecordStart(settingsPath);
  WriteConsoleLine(kSeparator);
  WriteConsoleLine("Start");
  // Outputs go beside their sources.
  request.sweeps->Before(ExtractFilePath(mask));
  const std::vector<std::string>& sources = reporter.SetSources(ListSourceFiles(mask));
  if (sources.empty()) {
    WriteConsoleLine("Files not found : " + mask);
  } else {
    if (jobs > 1 && sources.size() > 1) {
      RunFilesInParallel(sources, request, jobs, reporter);
    } else {
      // One image thread: the files one after the other on this thread. One
      // pool for the batch: its budget is read once, here, and a frame on
      // huge pages goes on from file to file. With processors to spare (a
      // single file and PLORIX_JOBS above 1) a large file's decoder runs a
      // band ahead of its encoder on a helper thread; with one job there is
      // no other thread at all.
      FramePool frames(MemoryBudget::Read());
      HelperThreads helpers(jobs - 1);
      TJPEGImage image;
      image.SetFramePool(&frames);
      image.SetCompressionQuality(run.quality);
      if (jobs > 1) image.SetHelperThreads(&helpers);
      for (const std::string& source : sources)
        reporter.Report(ProcessFileTold(source, request, {image, frames}, reporter));
    }
  }
  WriteConsoleLine("Finish");
  WriteConsoleLine(kSeparator);
  RecordFinish(settingsPath);
}

}  // namespace

void RunBatch(const OperationInfo& operation, const std::string& mask, const RunSettings& run,
              const std::string& settingsPath, std::vector<std::string>& afterReport) {
  TemporarySweeps sweeps;
  const BatchRequest request{operation, run, &sweeps};
  const int jobs = BatchJobCount();
  // Before the first thread besides this one: every thread's cost is then
  // its small stack, which the image threads' plan counts.
  if (jobs > 1) PrepareThreads();
  BatchReporter reporter;
  try {
    RunFiles(request, mask, jobs, settingsPath, reporter);
  } catch (...) {
    // The summary explains the error report, so it comes after it.
    afterReport = reporter.Summary(request);
    throw;
  }
  for (const std::string& line : reporter.Summary(request)) WriteDiagnosticLine(line);
}

}  // namespace plorix
