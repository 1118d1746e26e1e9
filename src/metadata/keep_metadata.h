// What a JPEG output carries of its source's metadata when the user asks for
// it (YesKeepMetadata), and the source's EXIF Orientation for outputs turned
// upright (YesAutoOrient).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/jpeg_markers.h"
#include "metadata/notes.h"
#include "pixels/orientation.h"

namespace plorix {

// The source's APPn and COM segments an output may carry, copied in their
// order: everything but those that describe the source's own coding (JFIF
// and JFXX APP0, Adobe APP14) or data past its end (APP2 MPF).
// Their bookkeeping (one JpegMarker and a heap block each) is required of
// the memory budget first: a header of millions of tiny segments ends in
// EOutOfMemory, not in the kernel's OOM killer.
std::vector<JpegMarker> CarriedSegments(std::span<const std::uint8_t> file);

// The memory CarriedSegments would take for `file`'s header; `complete`
// tells whether the bytes given reach the first scan.
std::size_t CarriedSegmentsBytes(std::span<const std::uint8_t> file, bool* complete = nullptr);

// At most this many times its size in memory for the carried segments of a
// header: a one-byte comment takes 5 bytes of the file and two blocks of 32.
inline constexpr std::size_t kCarriedBytesPerHeaderByte = 13;

// What a viewer does to the source's stored picture to show it upright, as
// the EXIF Orientation of the first EXIF block among `segments` says; nothing
// when there is none, no such tag, or a block that cannot be read (then said
// in `notes` under `name`).
Transform SourceUpright(std::span<const JpegMarker> segments, const std::string& name, FileNotes& notes);

// How the output relates to its source.
struct OutputFacts {
  // What the output's picture is of the source's stored one: the turn
  // upright first where `upright`, then the operation.
  Transform transform;
  bool upright = false;     // the pixels were turned upright (YesAutoOrient)
  std::uint32_t width = 0;  // the output's size
  std::uint32_t height = 0;
  int quality = 70;  // for a thumbnail that is encoded again
  // The output's colour components: 3 (YCbCr), as every JPEG output is
  // written, or 1 (gray). A colour profile must describe them.
  int components = 3;
  // The picture's coded blocks were moved, not encoded again (YesLossless):
  // the thumbnail is moved so too where it can be.
  bool lossless = false;
  // The location is left out (YesDropLocation): the GPS IFD of every EXIF
  // block, and the XMP packet's location properties.
  bool dropLocation = false;
};

// Makes the first EXIF block among `segments` true of the output, in place:
// every Orientation (t^-1 * O * t for the transform t; 1 when upright,
// whatever the source's said), the pixel dimensions, the IFD1 thumbnail
// turned as the pixels were, or removed where that cannot be done, and a
// maker note's pointer to a preview outside the block cleared. A block that
// cannot be read is carried as it is. The standard XMP packet gets the same
// orientation rule and the output's size where its numbers fit
// (metadata/xmp.h). An ICC profile whose colour space
// is not the output's (a CMYK profile on the RGB output of a CMYK source) is
// removed, every chunk of it. Where the facts say so, the location is left
// out first; an EXIF block that cannot be read, which might hold one, is then
// removed whole. What could not be done or was removed goes into
// `notes` under `name`.
void EditForOutput(std::vector<JpegMarker>& segments, const OutputFacts& facts, const std::string& name,
                   FileNotes& notes);

}  // namespace plorix
