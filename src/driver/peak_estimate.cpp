#include "driver/peak_estimate.h"

#include <algorithm>
#include <limits>

#include "codec/jpeg_lossless.h"
#include "codec/jpeg_markers.h"
#include "driver/route.h"
#include "imaging/resample.h"
#include "imaging/transform.h"
#include "metadata/keep_metadata.h"
#include "os/file_head.h"
#include "pixels/recipe.h"

namespace plorix {
namespace {

// Header bytes looked at: the frame header stands before the first scan,
// after tables and application data that rarely pass 64 KiB, and hardly
// ever 1 MiB.
constexpr std::size_t kFirstLook = std::size_t{64} << 10;
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

// What every file costs besides its pictures: the decoder's and encoder's
// own tables and row buffers.
constexpr std::uint64_t kWorkingBytes = std::uint64_t{4} << 20;

// The operation's transform as imaging/ records it over pixels still to be
// decoded, asked whether its rows stream; what the recipe's reader then does.
bool StreamsWithoutFrame(const Transform& transform) {
  Recipe recipe;
  const PictureTurn::Steps steps = transform.turn.InSteps();
  if (steps.transpose) recipe.Transpose();
  if (steps.mirrorX) recipe.Reflect(true);
  if (steps.mirrorY) recipe.Reflect(false);
  if (transform.divisor != 1) recipe.Sample({}, {});  // rows picked top down
  return recipe.StreamsWithoutFrame();
}

// The whole-image coefficient buffer the encoder keeps for a multi-scan
// output: a multi-scan source is written progressive, as it came, and the
// library gathers every block before its first scan. Colour 4:2:0 (six
// blocks per 16 x 16 MCU; a gray output needs less) at the output's size,
// the whole transform's: the turn upright, then the operation.
std::uint64_t OutputCoefficientBlocks(const JpegFrameInfo& info, const OperationInfo& operation,
                                      const FileRoute& route) {
  if (!info.multipleScans || operation.output == OperationOutput::Bmp) return 0;
  const auto blocks = [](std::uint64_t wide, std::uint64_t high) { return (wide + 15) / 16 * ((high + 15) / 16) * 6; };
  if (route.method == Method::Resample) {
    const PictureSize out = route.OutputSize({info.width, info.height});
    return blocks(static_cast<std::uint64_t>(out.width), static_cast<std::uint64_t>(out.height));
  }
  const Transform whole = route.Whole();
  const auto n = static_cast<std::uint64_t>(whole.divisor);
  const std::uint64_t w = (static_cast<std::uint64_t>(info.width) + n - 1) / n;
  const std::uint64_t h = (static_cast<std::uint64_t>(info.height) + n - 1) / n;
  // A transposing turn swaps the sides; the MCUs' rounding makes the count differ.
  return whole.turn.Transposes() ? blocks(h, w) : blocks(w, h);
}

// The pictures of a reduction by scaled decoding (YesSmoothDownscale) at
// 1/denom, bounded by the decode's sides plus one (a 1/16 reduction may ask
// for one more than the 1/8 decode gives). The rows stream as the full
// decode's do; otherwise the reduced decode is laid out, with a copy brought to
// the asked size beside it for a decode that is not the library's colour one
// (grayscale, four components), and for 1/16 the halved output too.
std::uint64_t ReducedFrameBytes(const JpegFrameInfo& info, const Transform& transform, bool upright) {
  const ScaledDecode scaled = ScaledDecodeFor(transform.divisor).value_or(ScaledDecode{});
  const auto denom = static_cast<std::uint64_t>(scaled.denominator);
  const std::uint64_t w = static_cast<std::uint64_t>(info.width) / denom + 1;
  const std::uint64_t h = static_cast<std::uint64_t>(info.height) / denom + 1;
  const bool streamed = !upright && info.components == 3 && !scaled.halved && StreamsWithoutFrame({transform.turn, 1});
  if (streamed) return w * 3 * 64;
  std::uint64_t bytes = w * h * (info.components == 3 ? 3 : 6);
  if (scaled.halved) bytes += (w / 2 + 1) * (h / 2 + 1) * 3;
  return bytes;
}

// The pictures of a resample to fit a box: the reduced decode's rows as
// they stream (a one- or four-component decode is laid out whole, with its
// colour copy beside it), the filter's rows (as many decoded rows as the
// kernel is tall and their sum, at the decode's width, and one output row,
// four bytes a value) and the output.
std::uint64_t ResampledFrameBytes(const JpegFrameInfo& info, const FileRoute& route) {
  const PictureSize out = route.OutputSize({info.width, info.height});
  const FitDecode plan = PlanFitDecode({info.width, info.height}, out, route.Upright().turn);
  const auto w = static_cast<std::uint64_t>(plan.decoded.width);
  const auto h = static_cast<std::uint64_t>(plan.decoded.height);
  const auto tw = static_cast<std::uint64_t>(plan.target.width);
  const auto th = static_cast<std::uint64_t>(plan.target.height);
  const std::uint64_t decode = info.components == 3 ? w * 3 * 64 : w * h * 6;
  const std::uint64_t kernelRows = 6 * (h / th + 1) + 1;
  return decode + ((kernelRows + 1) * w * 3 + tw * 3) * 4 + tw * th * 3;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::size_t PlannedPeakBytes(const std::string& source, const OperationInfo& operation, const RunSettings& run) {
  std::uint64_t fileBytes = 0;
  std::vector<std::uint8_t> head;
  // The route the file will take, from its head: a first look, and a longer
  // one when the frame header lies further in. Its EXIF blocks give the
  // turn upright.
  FileNotes unsaid;  // said when the file is produced
  SourceFacts facts;
  if (ReadFileHead(source, kFirstLook, &head, &fileBytes)) {
    facts = ReadSourceFacts(head, operation, run, source, unsaid);
    if (!facts.frame && fileBytes > kFirstLook) {
      ReadFileHead(source, kHeadBytes, &head, &fileBytes);
      facts = ReadSourceFacts(head, operation, run, source, unsaid);
    }
  }
  const FileRoute route = ChooseRoute(operation, run, facts);

  // A stream that ends within the head is all that is read of the file,
  // whatever follows it.
  JpegStreamEnd streamEnd;
  const ContentEnd end = streamEnd.Look(head);
  if (end.kind == ContentEnd::Kind::At) fileBytes = std::min<std::uint64_t>(fileBytes, end.length);

  const bool upright = !route.Upright().turn.Identity();

  std::uint64_t peak = SaturatingAdd(kWorkingBytes, fileBytes);
  if (facts.segments) {
    const bool complete = facts.complete;
    const std::uint64_t segments = facts.segments->carriedBytes;
    // A header past the bytes looked at: a bound by the file's size.
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t bound =
        fileBytes > kMost / kCarriedBytesPerHeaderByte ? kMost : fileBytes * kCarriedBytesPerHeaderByte;
    peak = SaturatingAdd(peak, complete ? segments : bound);
  }
  const std::uint64_t peakBase = peak;
  if (!facts.frame)
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(SaturatingAdd(peak, fileBytes), std::numeric_limits<std::size_t>::max()));
  const JpegFrameInfo& info = *facts.frame;
  const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
  std::uint64_t frame = pixels * 3;
  switch (route.method) {
    case Method::DecodeScaled: frame = ReducedFrameBytes(info, operation.transform, upright); break;
    case Method::Resample: frame = ResampledFrameBytes(info, route); break;
    case Method::Bmp:
    case Method::MoveBlocks:
    case Method::Reencode:
      // A picture turned upright first and one-component sources lay out
      // the picture whatever the operation.
      if (!upright && info.components == 3 && StreamsWithoutFrame(operation.transform))
        frame = static_cast<std::uint64_t>(info.width) * 3 * 64;
      break;
  }
  peak = SaturatingAdd(peak, frame);
  // 64 coefficients of 2 bytes a block: the decoder's whole-image buffer
  // and the encoder's.
  peak = SaturatingAdd(peak, info.coefficientBlocks * 128);
  peak = SaturatingAdd(peak, OutputCoefficientBlocks(info, operation, route) * 128);
  // The encoded result, about as large as the source for a JPEG output.
  peak = SaturatingAdd(peak, operation.output == OperationOutput::Bmp ? 0 : fileBytes);
  // A move holds the coded blocks and its output; one that is refused is
  // re-encoded after it, so the larger counts.
  if (route.method == Method::MoveBlocks) {
    const std::uint64_t moved = SaturatingAdd(peakBase, LosslessWorkBytes(info, fileBytes, route.Whole().turn));
    peak = std::max(peak, moved);
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(peak, std::numeric_limits<std::size_t>::max()));
}

}  // namespace plorix
