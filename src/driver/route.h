// How one file is converted, chosen once from the run and the facts of the
// file's head, before any pixel moves. The memory plan and the producer
// both follow it; nothing decides again on the way.
//
// A new way of making an output is one more Method and one more case where
// the producer follows the route (ProduceFile) and where the memory plan
// counts it (PlannedPeakBytes); what makes a file eligible for it is written
// here, in ChooseRoute, and nowhere else.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "codec/jpeg_markers.h"
#include "driver/operations.h"
#include "imaging/resample.h"
#include "metadata/keep_metadata.h"
#include "metadata/notes.h"
#include "pixels/orientation.h"
#include "settings/settings_file.h"

namespace plorix {

enum class Method {
  Bmp,           // decoded and written as a BMP file
  MoveBlocks,    // the coded blocks moved, not decoded (YesLossless)
  Reencode,      // decoded, turned and reduced by nearest pixel, encoded again
  DecodeScaled,  // decoded at the library's reduced scale (YesSmoothDownscale), encoded again
  Resample,      // decoded at a reduced scale, resampled to fit a box, encoded again
};

// What the head of a file says, read once by one walk.
struct SourceFacts {
  // The frame, where the head can be read without the library.
  std::optional<JpegFrameInfo> frame;
  bool complete = false;  // the walk reached a scan
  // Its APPn and COM segments as the walk found them, where the route
  // reads them (ReadsSegments).
  std::optional<SegmentTally> segments;
  // The turn the first EXIF block's Orientation asks for; read only for a
  // run that turns pictures upright.
  Transform toUpright;
};

// The facts of `head` (a file's first bytes, or all of them) for a run of
// `operation`. An EXIF block that cannot be read is said in `notes` under
// `name`.
SourceFacts ReadSourceFacts(std::span<const std::uint8_t> head, const OperationInfo& operation, const RunSettings& run,
                            const std::string& name, FileNotes& notes);

// The turn upright (YesAutoOrient, the upright operation) and the
// operation's own transform are the route's Turning.
struct FileRoute : Turning {
  Method method = Method::Reencode;
  // What of the source's segments, made true of the output, are written
  // with it (YesKeepMetadata and YesDropLocation, JPEG outputs only).
  KeptSegments keeps = KeptSegments::None;
  // The words that end a line saying a wished-for move was not made, with
  // the method taken instead (for standard error): "flipped by re-encoding
  // at quality 70".
  std::string instead;
  // Resample: the box the upright picture is scaled down to fit within.
  FitBox fitWithin;

  // The output's size for a source stored at `stored`.
  PictureSize OutputSize(PictureSize stored) const {
    const PictureSize whole = Whole().Apply(stored);
    return method == Method::Resample ? FitWithin(whole, fitWithin) : whole;
  }
};

FileRoute ChooseRoute(const OperationInfo& operation, const RunSettings& run, const SourceFacts& facts);

// The route of an EXIF thumbnail of a photo on `photo`'s route, turned by
// `turn` at its own size: its coded blocks moved where the photo's are,
// decoded and encoded again otherwise.
FileRoute ThumbnailRoute(const FileRoute& photo, const PictureTurn& turn);

// Whether the route reads the source's segments at all, known before its
// head is read (the segments hold the Orientation).
bool ReadsSegments(const OperationInfo& operation, const RunSettings& run);

}  // namespace plorix
