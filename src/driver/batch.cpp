#include "driver/batch.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "codec/jpeg_lossless.h"
#include "codec/jpeg_markers.h"
#include "driver/batch_report.h"  // and the steps of one file
#include "driver/jobs.h"
#include "driver/output_names.h"
#include "driver/parallel_batch.h"
#include "imaging/jpg_to_bmp.h"
#include "imaging/transform.h"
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
#include "pixels/orientation.h"
#include "runtime/dir_search.h"
#include "runtime/exceptions.h"
#include "settings/settings_file.h"

namespace plorix {
namespace {

const char kSeparator[] = "================================";

// Why the operation refused a file it decoded, for standard error.
std::string RefusalReason(const Transform& operation, TJPEGImage& image) {
  if (operation.divisor == 1) return "the operation refused it; no output was written";
  // The size, from the picture the downscale judged: a colour file's pixels
  // stay undecoded here, a grayscale one is small on one side at least.
  TBitmap judged;
  image.AssignTo(judged);
  const std::string factor = std::to_string(operation.divisor);
  return std::to_string(judged.Width()) + " x " + std::to_string(judged.Height()) + " pixels cannot be divided by " +
         factor + ": both sides must be larger than " + factor + " pixels; no output was written";
}

// The turn upright that the source's EXIF Orientation asks for, when the
// run turns pictures upright; nothing otherwise. The only place where
// auto-orientation is decided.
Transform UprightTurn(const FilePlan& plan, std::span<const JpegMarker> segments, FileNotes& notes) {
  return plan.autoOrient ? SourceUpright(segments, plan.source, notes) : Transform();
}

// What an output is of its source, for the metadata it carries.
struct OutputPicture {
  Transform whole;     // the file's transform
  PictureSize stored;  // the source's picture as stored
  int components;      // the output's colour components
  bool moved;          // the coded blocks moved, not encoded again (YesLossless)
};

// The source's segments made true of the output with YesKeepMetadata;
// none kept otherwise.
void KeepForOutput(const FilePlan& plan, std::vector<JpegMarker>& segments, const OutputPicture& picture,
                   FileNotes& notes) {
  if (!plan.keepMetadata) {
    segments.clear();
    return;
  }
  const PictureSize size = picture.whole.Apply(picture.stored);
  OutputFacts facts{picture.whole, plan.autoOrient, static_cast<std::uint32_t>(size.width),
                    static_cast<std::uint32_t>(size.height), plan.quality};
  facts.components = picture.components;
  facts.lossless = picture.moved;
  EditForOutput(segments, facts, plan.source, notes);
}

// The JPEG output of a loaded source, into `produced`; false when the
// operation refused it.
// `whole` is the file's transform, `stored` the size of the source's picture
// as stored.
bool ProduceJpeg(const FilePlan& plan, TJPEGImage& image, std::vector<JpegMarker> segments, const Transform& whole,
                 PictureSize stored, ProducedFile& produced) {
  if (!TransformJPG(plan.operation, &image, plan.smooth)) {
    produced.notes.AddWarnings(plan.source, image.DecodeWarnings());
    produced.notes.Add(plan.source, RefusalReason(plan.operation, image));
    return false;
  }
  // An operation that changes nothing (upright) leaves the loaded file in
  // the object: the output is encoded from its picture as the decode gives
  // it, turned upright.
  if (plan.operation == Transform()) {
    TBitmap picture;
    image.AssignTo(picture);
    image.Assign(std::move(picture));
  }
  KeepForOutput(plan, segments, {whole, stored, 3, false}, produced.notes);
  produced.output = std::make_unique<AtomicFileWriter>(plan.writeTo);
  image.SaveTo(*produced.output, segments);
  return true;
}

// The JPEG output of a loaded source with its coded blocks moved, into
// `produced`; false when the file is to be re-encoded instead (then as
// without the key: the turn cannot be perfect, which a note says, or the
// operation refuses the picture, which the re-encoding tells).
bool ProduceLossless(const FilePlan& plan, TJPEGImage& image, std::vector<JpegMarker>& segments, const Transform& whole,
                     PictureSize stored, ProducedFile& produced) {
  JpegFrameInfo frame;
  if (!PeekJpegHeader(image.StoredBytes(), &frame)) return false;
  // The quarter and half turns take colour pictures only, however they are done.
  const PictureTurn& turn = plan.operation.turn;
  if (frame.components == 1 && !turn.Identity() && !turn.Mirrors()) return false;
  LosslessJpeg moved;
  try {
    moved = TurnLosslessly(image.StoredBytes(), whole.turn, {image.ProgressiveEncoding()});
  } catch (const EOutOfMemory&) {
    produced.notes.Add(plan.source, "the lossless transform does not fit in memory; turned by re-encoding");
    return false;
  }
  if (!moved.Done()) {
    if (!moved.Why().empty()) produced.notes.Add(plan.source, moved.Why() + "; turned by re-encoding");
    return false;
  }
  KeepForOutput(plan, segments, {whole, stored, frame.components == 1 ? 1 : 3, true}, produced.notes);
  produced.output = std::make_unique<AtomicFileWriter>(plan.writeTo);
  moved.WriteTo(*produced.output, segments);
  return true;
}

}  // namespace

FilePlan PlanFile(const std::string& source, const BatchRequest& request) {
  const RunSettings& run = request.run;
  FilePlan plan;
  plan.source = source;
  plan.output = request.operation.output;
  plan.operation = request.operation.transform;
  plan.autoOrient = AutoOrients(request.operation, run);
  plan.keepMetadata = run.keepMetadata && plan.output == OperationOutput::Jpeg;
  plan.smooth = run.smoothDownscale;
  plan.lossless = run.lossless && plan.output == OperationOutput::Jpeg && plan.operation.divisor == 1;
  plan.quality = run.quality;
  if (run.keepFileTime) plan.sourceTime = ReadModificationTime(source);
  plan.overwrite = run.overwrite;
  plan.wanted = WantedOutputName(source, request.operation, run.addOperationToName);
  plan.guess = FirstFreeName(plan.wanted, run.overwrite);
  plan.writeTo = run.overwrite ? WriteTargetOf(plan.guess) : plan.guess;
  return plan;
}

FileReport ProcessFile(const FilePlan& plan, FileTools tools, TemporarySweeps* sweeps) {
  ProducedFile produced = ProduceFile(plan, tools);
  return CommitFile(plan, produced, sweeps);
}

// The output is produced once into an unnamed file and named afterwards; a
// name taken meanwhile only moves the finished file to the next free name.
ProducedFile ProduceFile(const FilePlan& plan, FileTools tools) {
  ProducedFile produced;
  const bool bmp = plan.output == OperationOutput::Bmp;
  if (bmp && !NameTaken(plan.source)) {
    // No output at all when the source is gone.
    produced.notes.Add(plan.source, "it was removed after the listing; no output was written");
    return produced;
  }
  // A BMP output is made with a JPEG object of its own; the batch's keeps
  // its last file for the next.
  TJPEGImage own;
  own.SetFramePool(&tools.frames);
  TJPEGImage& image = bmp ? own : tools.image;
  image.LoadFromFile(plan.source);
  std::vector<JpegMarker> segments;
  if (plan.autoOrient || plan.keepMetadata) segments = CarriedSegments(image.StoredBytes());
  // The picture is turned upright as it is decoded, and the operation
  // works on what that gives.
  const Transform upright = UprightTurn(plan, segments, produced.notes);
  image.SetDecodeTurn(upright.turn);
  const PictureSize stored{image.Width(), image.Height()};
  const Transform whole = upright.Then(plan.operation);
  if (bmp) {
    produced.output = BMPOutput(image, plan.writeTo);
  } else if (plan.lossless && ProduceLossless(plan, image, segments, whole, stored, produced)) {
    // Moved without a decode: nothing more to tell of the picture.
  } else if (!ProduceJpeg(plan, image, std::move(segments), whole, stored, produced)) {
    return produced;
  }
  produced.notes.AddWarnings(plan.source, image.DecodeWarnings());
  // An output that will replace a file must be on disk before its name: the
  // flush happens here, on the image thread, so that commits in list order
  // do not wait for the disk one after the other.
  if (plan.overwrite && NameTaken(plan.guess)) produced.output->Flush();
  produced.done = true;
  return produced;
}

FileReport CommitFile(const FilePlan& plan, ProducedFile& produced, TemporarySweeps* sweeps) {
  if (!produced.done) return {ExtractFileName(plan.source) + "  -> Error", std::move(produced.notes).Lines(), false};
  // A free name lies in the wanted name's folder; a replaced one is written
  // where it leads.
  if (sweeps) sweeps->Before(ExtractFilePath(plan.writeTo));
  const std::string output =
      SaveUnderFreeName(plan.wanted, plan.guess, plan.overwrite, [&](const std::string& path, OutputMode mode) {
        return produced.output->Commit(mode, mode == OutputMode::Replace ? WriteTargetOf(path) : path);
      });
  if (plan.sourceTime && !WriteModificationTime(output, *plan.sourceTime))
    produced.notes.Add(output, "the source's modification time could not be given to the output");
  return {ExtractFileName(output) + "  -> Ok", std::move(produced.notes).Lines(), true};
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

bool RunBatch(const OperationInfo& operation, const std::string& mask, const RunSettings& run,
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
  return reporter.WentOnAfterFailure();
}

}  // namespace plorix
