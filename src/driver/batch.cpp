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

#include "codec/jpeg_encode.h"
#include "codec/jpeg_image.h"
#include "codec/jpeg_lossless.h"
#include "codec/jpeg_markers.h"
#include "driver/batch_report.h"  // and the steps of one file
#include "driver/jobs.h"
#include "driver/output_names.h"
#include "driver/parallel_batch.h"
#include "driver/route.h"
#include "imaging/jpg_to_bmp.h"
#include "imaging/resample.h"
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
#include "pixels/bitmap.h"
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

// The picture made as the route says, turned upright as it is decoded: its
// coded blocks moved; its pixels decoded, turned and reduced in `image`, to
// be encoded; or, for a BMP output, left to be decoded as it is written. A move the library
// will not make is re-encoded, with the line that says so in `why` (empty
// where the decode that follows says it); short of memory beside other
// files (`shared`), the failure goes on, and the file is done again alone.
// Where the reduction refuses the picture's size, the reason instead.
struct Made {
  Method method = Method::Reencode;  // as it was made: a refused move is re-encoded
  LosslessJpeg moved;
  std::optional<std::string> refusal;
};
Made MakePicture(const FileRoute& route, TJPEGImage& image, const CodedStream& stream, const LosslessOptions& options,
                 bool shared, std::string& why) {
  image.SetDecodeTurn(route.Upright().turn);
  Made made;
  made.method = route.method;
  switch (route.method) {
    case Method::Bmp: break;
    case Method::MoveBlocks: try { made.moved = TurnLosslessly(stream, route.Whole().turn, options);
      } catch (const EOutOfMemory&) {
        if (shared) throw;
        why = "the lossless transform does not fit in memory; " + route.instead;
      }
      if (made.moved.Done()) break;
      if (why.empty() && !made.moved.Why().empty()) why = made.moved.Why() + "; " + route.instead;
      made.method = Method::Reencode;
      [[fallthrough]];  // not moved: re-encoded as without the key
    case Method::Reencode:
    case Method::DecodeScaled: {
      const bool done = route.method == Method::DecodeScaled ? ReduceSmoothly(route.operation, image)
                                                             : TransformJPG(route.operation, &image);
      if (!done) made.refusal = RefusalReason(route, image);
      break;
    }
    case Method::Resample:
      FitPicture(route.Upright().turn, route.OutputSize({image.Width(), image.Height()}), image);
      break;
  }
  return made;
}

// A thumbnail is a small picture: one whose header promises more pixels
// than this many per byte of its data is not decoded, so that a hostile one
// costs no more than its size.
constexpr std::size_t kThumbnailPixelsPerByte = 64;

// The lowest quality a thumbnail is encoded at to fit where it stands: the
// lowest a run may ask for.
constexpr int kLowestThumbnailQuality = 5;

// An EXIF thumbnail made as the photo on `photo`'s route was: moved where
// its blocks were and that fits, else encoded at `quality` where that fits,
// or at the highest quality below it that does.
MadeThumbnail MakeThumbnail(const FileRoute& photo, int quality, std::span<const std::uint8_t> jpeg,
                            const PictureTurn& turn, std::size_t room) {
  MadeThumbnail made;
  try {
    TJPEGImage thumbnail;
    thumbnail.LoadFromBytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    const auto pixels = static_cast<std::size_t>(thumbnail.Width()) * static_cast<std::size_t>(thumbnail.Height());
    // EXIF thumbnails are baseline; each scan of another would be decoded
    // over the whole picture again.
    if (thumbnail.ProgressiveEncoding() || pixels / kThumbnailPixelsPerByte > jpeg.size()) {
      made.why = "is larger than a thumbnail or not baseline";
      return made;
    }
    const FileRoute route = ThumbnailRoute(photo, turn);
    const CodedStream stream{jpeg, ReadJpegHead(jpeg).frame, thumbnail.StoredScans()};
    std::string unsaid;  // a thumbnail not moved is encoded again, unsaid
    const Made picture = MakePicture(route, thumbnail, stream, {.progressive = false, .jfif = false}, false, unsaid);
    // Moved, it keeps its quality and about its size; where that does not
    // fit, it is encoded again.
    if (picture.method == Method::MoveBlocks) {
      std::vector<std::uint8_t> bytes = picture.moved.ToVector();
      if (bytes.size() <= room) {
        made.bytes = std::move(bytes);
        return made;
      }
    }
    TBitmap decoded;
    thumbnail.AssignTo(decoded);
    decoded.LayOut();  // decoded once, however many times it is encoded
    std::vector<std::uint8_t> encoded = EncodeJpegToMemory(decoded, quality, false);
    if (encoded.size() <= room) {
      made.bytes = std::move(encoded);
      return made;
    }
    // The highest quality below that fits, found by halves: a lower quality
    // makes a smaller file, as good as always, and a miss only costs a
    // little quality, never the fit.
    int low = kLowestThumbnailQuality;
    int high = quality - 1;
    while (low <= high) {
      const int middle = low + (high - low) / 2;
      std::vector<std::uint8_t> tried = EncodeJpegToMemory(decoded, middle, false);
      if (tried.size() <= room) {
        made.bytes = std::move(tried);
        made.lowered = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    if (made.bytes.empty()) made.why = "turned does not fit in its place";
  } catch (const Exception& e) {
    made.why = "cannot be decoded (" + e.Message() + ")";
  } catch (const std::bad_alloc&) {
    made.why = "does not fit in memory";
  }
  return made;
}

// The source's segments made true of the output where the route keeps
// them; none kept otherwise. `stored` is the source's picture as stored.
void KeepForOutput(const FileRoute& route, std::vector<JpegMarker>& segments, PictureSize stored, int components,
                   const FilePlan& plan, FileNotes& notes) {
  if (route.keeps == KeptSegments::None) {
    segments.clear();
    return;
  }
  const PictureSize size = route.OutputSize(stored);
  const OutputFacts facts{route,      static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height),
                          components, ThumbnailMakerFor(route, plan.quality), route.keeps};
  EditForOutput(segments, facts, plan.source, notes);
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

}  // namespace

ThumbnailMaker ThumbnailMakerFor(const FileRoute& photo, int quality) {
  return [photo, quality](std::span<const std::uint8_t> jpeg, const PictureTurn& turn, std::size_t room) {
    return MakeThumbnail(photo, quality, jpeg, turn, room);
  };
}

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
  const SourceFacts facts =
      ReadSourceFacts(image.StoredBytes(), request.operation, request.run, plan.source, produced.notes);
  // Copied while the head is held: a re-encode lets go of it.
  std::vector<JpegMarker> segments;
  if (facts.segments) segments = CarriedSegments(image.StoredBytes(), *facts.segments);
  const FileRoute route = ChooseRoute(request.operation, request.run, facts);
  const PictureSize stored{image.Width(), image.Height()};
  std::string why;
  Made made = MakePicture(route, image, {image.StoredBytes(), facts.frame, image.StoredScans()},
                          {.progressive = image.ProgressiveEncoding()}, tools.shared, why);
  if (!why.empty()) produced.notes.Add(plan.source, why);
  if (made.refusal) {
    produced.notes.AddWarnings(plan.source, image.DecodeWarnings());
    produced.notes.Add(plan.source, *made.refusal);
    produced.cause = *made.refusal;
    return produced;
  }
  // An output folder's own folders are made as its outputs need them; one
  // that cannot be made is met as the output that cannot be created there.
  if (!request.outputs.folder.empty()) MakeFolders(ExtractFilePath(plan.writeTo), FolderAccess::Shared);
  if (made.method == Method::Bmp) {
    produced.output = BMPOutput(image, plan.writeTo);
  } else {
    // A JPEG output, with the source's segments made true of what was made
    // (a thumbnail is made the same way): a move keeps a grayscale picture's
    // one component.
    FileRoute taken = route;
    taken.method = made.method;
    const int components = made.method == Method::MoveBlocks && facts.frame && facts.frame->components == 1 ? 1 : 3;
    KeepForOutput(taken, segments, stored, components, plan, produced.notes);
    produced.output = std::make_unique<AtomicFileWriter>(plan.writeTo);
    if (made.method == Method::MoveBlocks)
      made.moved.WriteTo(*produced.output, segments);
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
