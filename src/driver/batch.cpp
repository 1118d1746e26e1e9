#include "driver/batch.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "codec/jpeg_lossless.h"
#include "codec/jpeg_markers.h"
#include "driver/batch_report.h"  // and the steps of one file
#include "driver/jobs.h"
#include "driver/output_names.h"
#include "driver/parallel_batch.h"
#include "driver/route.h"
#include "imaging/jpg_to_bmp.h"
#include "imaging/transform.h"
#include "metadata/keep_metadata.h"
#include "metadata/notes.h"
#include "os/atomic_file.h"
#include "os/console.h"
#include "os/diagnostics.h"
#include "os/file_identity.h"
#include "os/file_tests.h"
#include "os/file_time.h"
#include "os/path.h"
#include "os/threads.h"
#include "os/user_folders.h"
#include "pixels/frame_pool.h"
#include "pixels/helper_threads.h"
#include "pixels/orientation.h"
#include "runtime/dir_search.h"
#include "runtime/exceptions.h"
#include "runtime/rtl_strings.h"
#include "settings/file_services.h"
#include "settings/settings_file.h"
#include "text/utf8.h"

namespace plorix {
namespace {

const char kSeparator[] = "================================";

// Why the operation refused a file it decoded, for standard error: the
// size of the picture the reduction judged, upright where it was turned.
std::string RefusalReason(const FileRoute& route, const TJPEGImage& image) {
  const PictureSize judged = route.Upright().Apply({image.Width(), image.Height()});
  const std::string factor = std::to_string(route.operation.divisor);
  return std::to_string(judged.width) + " x " + std::to_string(judged.height) + " pixels cannot be divided by " +
         factor + ": both sides must be larger than " + factor + " pixels; no output was written";
}

// The source's segments made true of the output where the route keeps
// them; none kept otherwise. `stored` is the source's picture as stored,
// `moved` whether its coded blocks were moved (the thumbnail's then are too).
void KeepForOutput(const FileRoute& route, std::vector<JpegMarker>& segments, PictureSize stored, int components,
                   bool moved, const FilePlan& plan, FileNotes& notes) {
  if (!route.keepsSegments) {
    segments.clear();
    return;
  }
  const Transform whole = route.Whole();
  const PictureSize size = whole.Apply(stored);
  OutputFacts facts{whole, route.upright.has_value(), static_cast<std::uint32_t>(size.width),
                    static_cast<std::uint32_t>(size.height), plan.quality};
  facts.components = components;
  facts.lossless = moved;
  facts.dropLocation = route.dropsLocation;
  EditForOutput(segments, facts, plan.source, notes);
}

// The coded blocks moved as the route says, or not done where the library
// will not move them, with the line that says so in `why` (empty where the
// decode that follows says it): the file is then re-encoded. Short of
// memory beside other files (`shared`), the failure goes on, and the file is
// done again alone; alone, it is re-encoded.
LosslessJpeg MoveBlocks(const FileRoute& route, const TJPEGImage& image, bool shared, std::string& why) {
  LosslessJpeg moved;
  try {
    moved = TurnLosslessly(image.StoredBytes(), route.Whole().turn, {image.ProgressiveEncoding()});
  } catch (const EOutOfMemory&) {
    if (shared) throw;
    why = "the lossless transform does not fit in memory; " + route.instead;
    return moved;
  }
  if (!moved.Done() && !moved.Why().empty()) why = moved.Why() + "; " + route.instead;
  return moved;
}

// The picture decoded, turned and reduced as the route says, held by
// `image` to be encoded; or, when the reduction refused its size, the reason.
std::optional<std::string> Reencode(const FileRoute& route, TJPEGImage& image) {
  const bool done = route.method == Method::DecodeScaled ? ReduceSmoothly(route.operation, image)
                                                         : TransformJPG(route.operation, &image);
  if (done) return std::nullopt;
  return RefusalReason(route, image);
}

// The source's size and the time since the file's plan, for the run's report.
void ForTheRunReport(const FilePlan& plan, FileReport& report) {
  report.bytesIn = plan.sourceBytes;
  report.milliseconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - plan.started).count());
}

// Whether `output` was last changed before `source`; a time that cannot be
// read counts as older, so that the file is done again.
bool OlderThan(const std::string& output, const std::string& source) {
  const std::optional<FileModificationTime> made = ReadModificationTime(output);
  const std::optional<FileModificationTime> changed = ReadModificationTime(source);
  if (!made || !changed) return true;
  return made->seconds != changed->seconds ? made->seconds < changed->seconds
                                           : made->nanoseconds < changed->nanoseconds;
}

// An output folder's own folders are made as its outputs need them; one that
// cannot be made is met as the output that cannot be created there.
void MakeOutputFolder(const FilePlan& plan, const BatchRequest& request) {
  if (!request.outputs.folder.empty()) MakeFolders(ExtractFilePath(plan.writeTo), FolderAccess::Shared);
}

}  // namespace

FilePlan PlanFile(const std::string& source, const BatchRequest& request) {
  const RunSettings& run = request.run;
  FilePlan plan;
  plan.source = source;
  plan.quality = run.quality;
  if (run.keepFileTime) plan.sourceTime = ReadModificationTime(source);
  plan.overwrite = run.overwrite;
  plan.wanted = WantedOutputName(source, request.operation, run.addOperationToName, request.outputs);
  if (request.options.skipDone && NameTaken(plan.wanted)) {
    plan.upToDate = !OlderThan(plan.wanted, source);
    plan.overwrite = true;
  }
  // Under an output folder no file the run lists is ever replaced.
  if (plan.overwrite && request.outputs.Listed(plan.wanted)) plan.overwrite = false;
  plan.guess = FirstFreeName(plan.wanted, plan.overwrite);
  plan.writeTo = plan.overwrite ? WriteTargetOf(plan.guess) : plan.guess;
  plan.sourceBytes = FileSizeOf(source).value_or(0);
  plan.started = std::chrono::steady_clock::now();
  return plan;
}

FileReport ProcessFile(const FilePlan& plan, const BatchRequest& request, FileTools tools) {
  ProducedFile produced = ProduceFile(plan, request, tools);
  return CommitFile(plan, produced, request.sweeps);
}

// The output is produced once into an unnamed file and named afterwards; a
// name taken meanwhile only moves the finished file to the next free name.
ProducedFile ProduceFile(const FilePlan& plan, const BatchRequest& request, FileTools tools) {
  ProducedFile produced;
  if (plan.upToDate) return produced;
  const bool bmp = request.operation.output == OperationOutput::Bmp;
  if (bmp && !NameTaken(plan.source)) {
    // No output at all when the source is gone.
    produced.cause = "it was removed after the listing; no output was written";
    produced.notes.Add(plan.source, produced.cause);
    return produced;
  }
  // A BMP output is made with a JPEG object of its own; the batch's keeps
  // its last file for the next.
  TJPEGImage own;
  own.SetFramePool(&tools.frames);
  TJPEGImage& image = bmp ? own : tools.image;
  image.LoadFromFile(plan.source);
  std::vector<JpegMarker> segments;
  if (ReadsSegments(request.operation, request.run)) segments = CarriedSegments(image.StoredBytes());
  const SourceFacts facts =
      ReadSourceFacts(image.StoredBytes(), segments, request.operation, request.run, plan.source, produced.notes);
  const FileRoute route = ChooseRoute(request.operation, request.run, facts);
  // The picture is turned upright as it is decoded, and the operation
  // works on what that gives.
  image.SetDecodeTurn(route.Upright().turn);
  const PictureSize stored{image.Width(), image.Height()};
  LosslessJpeg moved;
  switch (route.method) {
    case Method::Bmp:
      MakeOutputFolder(plan, request);
      produced.output = BMPOutput(image, plan.writeTo);
      break;
    case Method::MoveBlocks: {
      std::string why;
      moved = MoveBlocks(route, image, tools.shared, why);
      if (moved.Done()) break;
      if (!why.empty()) produced.notes.Add(plan.source, why);
    }
      [[fallthrough]];  // not moved: re-encoded as without the key
    case Method::Reencode:
    case Method::DecodeScaled:
      if (const std::optional<std::string> refusal = Reencode(route, image)) {
        produced.notes.AddWarnings(plan.source, image.DecodeWarnings());
        produced.notes.Add(plan.source, *refusal);
        produced.cause = *refusal;
        return produced;
      }
      break;
  }
  if (!produced.output) {
    // A JPEG output, with the source's segments made true of what was made:
    // a move keeps a grayscale picture's one component.
    const int components = moved.Done() && facts.frame && facts.frame->components == 1 ? 1 : 3;
    KeepForOutput(route, segments, stored, components, moved.Done(), plan, produced.notes);
    MakeOutputFolder(plan, request);
    produced.output = std::make_unique<AtomicFileWriter>(plan.writeTo);
    if (moved.Done())
      moved.WriteTo(*produced.output, segments);
    else
      image.SaveTo(*produced.output, segments);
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
  if (plan.upToDate) {
    FileReport skipped{ExtractFileName(plan.wanted) + "  -> Skipped", std::move(produced.notes).Lines(), false};
    skipped.skipped = true;
    ForTheRunReport(plan, skipped);
    skipped.output = plan.wanted;
    skipped.cause = "its output is there and not older than it";
    skipped.bytesOut = FileSizeOf(plan.wanted).value_or(0);
    return skipped;
  }
  if (!produced.done) {
    FileReport refused{.line = ExtractFileName(plan.source) + "  -> Error", .notes = std::move(produced.notes).Lines()};
    ForTheRunReport(plan, refused);
    refused.cause = std::move(produced.cause);
    return refused;
  }
  // A free name lies in the wanted name's folder; a replaced one is written
  // where it leads.
  if (sweeps) sweeps->Before(ExtractFilePath(plan.writeTo));
  const std::string output =
      SaveUnderFreeName(plan.wanted, plan.guess, plan.overwrite, [&](const std::string& path, OutputMode mode) {
        return produced.output->Commit(mode, mode == OutputMode::Replace ? WriteTargetOf(path) : path);
      });
  if (plan.sourceTime && !WriteModificationTime(output, *plan.sourceTime))
    produced.notes.Add(output, "the source's modification time could not be given to the output");
  FileReport converted{
      .line = ExtractFileName(output) + "  -> Ok", .notes = std::move(produced.notes).Lines(), .converted = true};
  ForTheRunReport(plan, converted);
  converted.output = output;
  converted.bytesOut = FileSizeOf(output).value_or(0);
  return converted;
}

void TemporarySweeps::Before(const std::string& folder) {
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

// The folder's own delimiter where it ends in one ("C:\Photos\"), else the system's.
char DelimiterOf(const std::string& folder) {
  if (!folder.empty() && IsPathDelimiter(folder.back()) && folder.back() != ':') return folder.back();
  return IsPathDelimiter('\\') ? '\\' : '/';
}

// ListSourceFiles of `pattern` in `folder`, then of each folder below it in
// name order, the same way down. Links to folders are not followed (no
// walk can come back to where it was), nor is `skip` entered: the run's
// output folder.
void ListTree(const std::string& folder, const std::string& pattern, const std::optional<FileIdentity>& skip,
              std::vector<std::string>& sources) {
  for (std::string& source : ListSourceFiles(folder + pattern)) sources.push_back(std::move(source));
  const char delimiter = DelimiterOf(folder);
  for (const DirEntry& entry : SearchDirectory(folder + "*")) {
    if (!entry.isDirectory) continue;
    const std::string below = folder + entry.name;
    if (!IsOwnFolder(below) || (skip && IdentityOf(below) == skip)) continue;
    ListTree(below + delimiter, pattern, skip, sources);
  }
}

// A name plorix gives the operation's outputs beside their sources:
// "a~ROT_90.jpg", or a free one after it, "a~ROT_90-2.jpg".
bool IsOutputName(const std::string& name, const OperationInfo& operation) {
  std::string stem = UpperCaseAscii(RemoveFileExt(name));
  const std::size_t dash = stem.find_last_of('-');
  if (dash != std::string::npos && dash + 1 < stem.size() &&
      stem.find_first_not_of("0123456789", dash + 1) == std::string::npos)
    stem.resize(dash);
  return std::string_view(stem).ends_with(std::string("~") + operation.upper);
}

// The files the run takes, in the order it takes them: those the mask names
// (with YesRecursive, in its folder and every folder below), less, with
// --skip-done, the outputs an earlier run of the operation left beside them.
std::vector<std::string> ListRunSources(const std::string& mask, const BatchRequest& request) {
  std::vector<std::string> sources;
  if (request.run.recursive) {
    std::optional<FileIdentity> outputs;
    if (!request.outputs.folder.empty()) outputs = IdentityOf(request.outputs.folder);
    ListTree(ExtractFilePath(mask), ExtractFileName(mask), outputs, sources);
  } else {
    sources = ListSourceFiles(mask);
  }
  if (request.options.skipDone)
    std::erase_if(sources,
                  [&](const std::string& source) { return IsOutputName(ExtractFileName(source), request.operation); });
  return sources;
}

// The output folder made, or the run ends before any file as it would at
// the first file that cannot be created there.
void PrepareOutputFolder(const OutputPlace& outputs) {
  if (outputs.folder.empty()) return;
  if (MakeFolders(outputs.folder, FolderAccess::Shared) && DriveWritable(outputs.folder)) return;
  WriteDiagnosticLine(DiagnosticLine("the output folder " + EscapeControls(outputs.folder) +
                                     " cannot be made or takes no new file; no photo was converted"));
  throw EFCreateError(outputs.folder);
}

void RunFiles(BatchRequest& request, const std::string& mask, int jobs, const std::string& settingsPath,
              const WorkerRequest& worker, BatchReporter& reporter) {
  const RunSettings& run = request.run;
  RecordStart(settingsPath);
  WriteConsoleLine(kSeparator);
  WriteConsoleLine("Start");
  PrepareOutputFolder(request.outputs);
  // Outputs go beside their sources, or below the output folder; a list's
  // folders are swept as their outputs are committed.
  if (!worker.files) request.sweeps->Before(ExtractFilePath(request.outputs.For(mask)));
  std::vector<std::string> listed = worker.files ? *worker.files : ListRunSources(mask, request);
  if (worker.files && request.options.skipDone)
    std::erase_if(listed,
                  [&](const std::string& source) { return IsOutputName(ExtractFileName(source), request.operation); });
  // No output takes the place of a listed file, another share's included.
  if (!request.outputs.folder.empty())
    for (const std::string& source : listed)
      if (const std::optional<FileIdentity> id = IdentityOf(source)) request.outputs.listed.insert(*id);
  if (const std::optional<Shard>& shard = request.options.shard)
    listed = InShardOnly(std::move(listed), worker.files ? "" : ExtractFilePath(mask), *shard);
  const std::vector<std::string>& sources = reporter.SetSources(std::move(listed));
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
        reporter.Report(ProcessFileTold(source, request, {image, frames, false}, reporter));
    }
  }
  WriteConsoleLine("Finish");
  WriteConsoleLine(kSeparator);
  RecordFinish(settingsPath);
}

}  // namespace

std::vector<std::string> InShardOnly(std::vector<std::string> sources, const std::string& base, const Shard& shard) {
  std::erase_if(sources, [&](const std::string& source) {
    const bool below = !base.empty() && source.compare(0, base.size(), base) == 0;
    return !InShard(below ? std::string_view(source).substr(base.size()) : std::string_view(source), shard);
  });
  return sources;
}

BatchOutcome RunBatch(const OperationInfo& operation, const std::string& mask, const RunSettings& run,
                      const RunOptions& options, const std::string& settingsPath, std::vector<std::string>& afterReport,
                      const WorkerRequest& worker) {
  TemporarySweeps sweeps;
  BatchRequest request{operation, run, &sweeps, options, {}};
  if (!run.outputFolder.empty()) {
    request.outputs.folder = run.outputFolder;
    if (!IsPathDelimiter(run.outputFolder.back())) request.outputs.folder += DelimiterOf({});
    request.outputs.root = ExtractFilePath(mask);
  }
  const int jobs = BatchJobCount(options.jobs);
  // Before the first thread besides this one: every thread's cost is then
  // its small stack, which the image threads' plan counts.
  if (jobs > 1) PrepareThreads();
  BatchReporter reporter;
  reporter.SetRunReport(worker.report);
  try {
    RunFiles(request, mask, jobs, settingsPath, worker, reporter);
  } catch (...) {
    // The summary explains the error report, so it comes after it.
    afterReport = reporter.Summary(request);
    throw;
  }
  for (const std::string& line : reporter.Summary(request)) WriteDiagnosticLine(line);
  return {reporter.WentOnAfterFailure(), reporter.RunReportFailed()};
}

}  // namespace plorix
