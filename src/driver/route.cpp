#include "driver/route.h"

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

}  // namespace

bool ReadsSegments(const OperationInfo& operation, const RunSettings& run) {
  return AutoOrients(operation, run) || (run.keepMetadata && operation.output == OperationOutput::Jpeg);
}

SourceFacts ReadSourceFacts(std::span<const std::uint8_t> head, std::span<const JpegMarker> segments,
                            const OperationInfo& operation, const RunSettings& run, const std::string& name,
                            FileNotes& notes) {
  SourceFacts facts;
  JpegFrameInfo frame;
  if (PeekJpegHeader(head, &frame)) facts.frame = frame;
  if (AutoOrients(operation, run)) facts.toUpright = SourceUpright(segments, name, notes);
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
  route.keepsSegments = run.keepMetadata;
  route.dropsLocation = run.keepMetadata && run.dropLocation;
  const int n = route.operation.divisor;
  const std::optional<JpegFrameInfo>& frame = facts.frame;
  if (run.lossless && n == 1) {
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

}  // namespace plorix
