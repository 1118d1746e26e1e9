// What a JPEG output carries of its source's metadata when the user asks for
// it (YesKeepMetadata), and the source's EXIF Orientation for outputs turned
// upright (YesAutoOrient).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/jpeg_markers.h"
#include "metadata/notes.h"
#include "pixels/orientation.h"

namespace plorix {

// What a head's APPn and COM segments come to, taken one by one as the
// walk of the head (ReadJpegHead) meets them: how many an output may carry
// and the memory their copies take, and the first EXIF block, which holds
// the Orientation.
struct SegmentTally {
  std::size_t carried = 0;
  std::size_t carriedBytes = 0;
  std::optional<JpegSegmentView> exif;
  void Take(const JpegSegmentView& segment);
};

// The source's segments an output may carry, copied from `file` in their
// order: everything but those that describe the source's own coding (JFIF
// and JFXX APP0, Adobe APP14) or data past its end (APP2 MPF). Their
// bookkeeping, as `tally` found it, is required of the memory budget before
// any is laid out: a header of millions of tiny segments ends in
// EOutOfMemory, not in the kernel's OOM killer.
std::vector<JpegMarker> CarriedSegments(std::span<const std::uint8_t> file, const SegmentTally& tally);

// At most this many times its size in memory for the carried segments of a
// header: a one-byte comment takes 5 bytes of the file and two blocks of 32.
inline constexpr std::size_t kCarriedBytesPerHeaderByte = 13;

// What a viewer does to the source's stored picture to show it upright, as
// the Orientation of its first EXIF block says; nothing when there is none
// (null), no such tag, or a block that cannot be read (then said in `notes`
// under `name`).
Transform SourceUpright(const JpegSegmentView* exif, const std::string& name, FileNotes& notes);

// What of the source's segments an output keeps: none; all of them, made
// true of it (YesKeepMetadata); or all but where the photo was taken
// (YesDropLocation besides: the GPS IFD of every EXIF block, and the XMP
// packet's location properties).
enum class KeptSegments { None, All, AllButLocation };

// A copy of an EXIF thumbnail made as the output's picture was made (its
// blocks moved where the picture's were, else decoded and encoded again),
// turned by `turn`, in at most `room` bytes: empty where it cannot be, with
// the reason in `why`; `lowered` is the quality it was encoded at where that
// is below the run's, so that it fits.
struct MadeThumbnail {
  std::vector<std::uint8_t> bytes;
  std::string why;
  int lowered = 0;
};
using ThumbnailMaker =
    std::function<MadeThumbnail(std::span<const std::uint8_t> jpeg, const PictureTurn& turn, std::size_t room)>;

// How the output relates to its source: the Turning of its route (upright
// pixels say so in every orientation), its size and components, and how a
// thumbnail is made as it was.
struct OutputFacts : Turning {
  std::uint32_t width = 0;  // the output's size
  std::uint32_t height = 0;
  // The output's colour components: 3 (YCbCr), as every JPEG output is
  // written, or 1 (gray). A colour profile must describe them.
  int components = 3;
  // None: a thumbnail that would have to be turned is removed.
  ThumbnailMaker thumbnail;
  // What of the source's segments the output keeps.
  KeptSegments keeps = KeptSegments::All;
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
