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
#include "metadata/notes.h"
#include "pixels/orientation.h"
#include "settings/settings_file.h"

namespace plorix {

enum class Method {
  Bmp,           // decoded and written as a BMP file
  MoveBlocks,    // the coded blocks moved, not decoded (YesLossless)
  Reencode,      // decoded, turned and reduced by nearest pixel, encoded again
  DecodeScaled,  // decoded at the library's reduced scale (YesSmoothDownscale), encoded again
};

// What the head of a file says, read once.
struct SourceFacts {
  // The frame, where the head can be read without the library.
  std::optional<JpegFrameInfo> frame;
  // The turn the first EXIF block's Orientation asks for; read only for a
  // run that turns pictures upright.
  Transform toUpright;
};

// The facts of `head` (a file's first bytes, or all of them) for a run of
// `operation`. An EXIF block that cannot be read is said in `notes` under
// `name`.
SourceFacts ReadSourceFacts(std::span<const std::uint8_t> head, std::span<const JpegMarker> segments,
                            const OperationInfo& operation, const RunSettings& run, const std::string& name,
                            FileNotes& notes);

struct FileRoute {
  Method method = Method::Reencode;
  // Where the run turns pictures upright (YesAutoOrient, the upright
  // operation), the turn the source's EXIF asks for: the pixels then show
  // upright by themselves, and every Orientation the output carries says so.
  std::optional<Transform> upright;
  // Then the operation's own transform.
  Transform operation;
  // The source's segments, made true of the output, are written with it
  // (YesKeepMetadata, JPEG outputs only).
  bool keepsSegments = false;
  // Of those, the location is left out (YesDropLocation).
  bool dropsLocation = false;
  // The words that end a line saying a wished-for move was not made, with
  // the method taken instead (for standard error): "flipped by re-encoding
  // at quality 70".
  std::string instead;

  Transform Upright() const { return upright.value_or(Transform()); }
  Transform Whole() const { return Upright().Then(operation); }
};

FileRoute ChooseRoute(const OperationInfo& operation, const RunSettings& run, const SourceFacts& facts);

// Whether the route reads the source's segments at all, known before its
// head is read (the segments hold the Orientation).
bool ReadsSegments(const OperationInfo& operation, const RunSettings& run);

}  // namespace plorix
