#include "driver/route.h"

#include <functional>

#include "imaging/transform.h"
#include "metadata/keep_metadata.h"

namespace plorix {
namespace {

// The verb a line uses for what the operation does to the picture.
const char* Done(const FileRoute& route) {
  const PictureTurn& turn = route.operation.turn;
  if (turn.Identity()) return "turned upright";
  if (turn.Mirrors() && !turn.Transposes()) return "flipped";
  return "turned";
}

// Whether a picture is larger than the box once upright. A photo already
// within it is converted as if no size were asked for (moved unchanged with
// YesLossless); one whose head tells no size is resampled to what its
// decode gives.
bool ShrinksToFit(const Transform& upright, const FitBox& box, const std::optional<JpegFrameInfo>& frame) {
  if (!frame) return true;
  const PictureSize size = upright.Apply({frame->width, frame->height});
  return FitWithin(size, box) != size;
}

}  // namespace

bool ReadsSegments(const OperationInfo& operation, const RunSettings& run) {
  return AutoOrients(operation, run) || (run.keepMetadata && operation.output == OperationOutput::Jpeg);
}

SourceFacts ReadSourceFacts(std::span<const std::uint8_t> head, const OperationInfo& operation, const RunSettings& run,
                            const std::string& name, FileNotes& notes) {
  SourceFacts facts;
  std::function<void(const JpegSegmentView&)> take;
  if (ReadsSegments(operation, run)) {
    facts.segments.emplace();
    take = [&facts](const JpegSegmentView& segment) { facts.segments->Take(segment); };
  }
  const JpegHead read = ReadJpegHead(head, take);
  facts.frame = read.frame;
  facts.complete = read.complete;
  if (AutoOrients(operation, run) && facts.segments && facts.segments->exif)
    facts.toUpright = SourceUpright(&*facts.segments->exif, name, notes);
  return facts;
}

FileRoute ChooseRoute(const OperationInfo& operation, const RunSettings& run, const SourceFacts& facts) {
  FileRoute route;
  if (AutoOrients(operation, run)) route.upright = facts.toUpright;
  route.operation = operation.transform;
  if (operation.output == OperationOutput::Bmp) {
    route.method = Method::Bmp;
    return route;
  }
  if (run.keepMetadata) route.keeps = run.dropLocation ? KeptSegments::AllButLocation : KeptSegments::All;
  const int n = route.operation.divisor;
  const std::optional<JpegFrameInfo>& frame = facts.frame;
  if (operation.sized && ShrinksToFit(route.Upright(), operation.fit, frame)) {
    route.method = Method::Resample;
    route.fitWithin = operation.fit;
  } else if (run.lossless && n == 1) {
    // A grayscale picture is refused the quarter and half turns however
    // they would be done: the decode that follows refuses it.
    if (!frame || !(frame->components == 1 && RefusesGray(route.operation.turn))) {
      route.method = Method::MoveBlocks;
      route.instead = std::string(Done(route)) + " by re-encoding at quality " + std::to_string(run.quality);
    }
  } else if (run.smoothDownscale && ScaledDecodeFor(n) && frame && frame->width > n && frame->height > n) {
    // A size the nearest-pixel reduction refuses is refused the same way.
    route.method = Method::DecodeScaled;
  }
  return route;
}

FileRoute ThumbnailRoute(const FileRoute& photo, const PictureTurn& turn) {
  FileRoute route;
  route.operation = {turn};
  route.method = photo.method == Method::MoveBlocks ? Method::MoveBlocks : Method::Reencode;
  return route;
}

}  // namespace plorix
