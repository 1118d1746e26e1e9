// The per-file pipeline on arbitrary bytes: load, decode, every transform,
// encode as the batch saves, decode the result again, the BMP encoding, and
// the lossless move of the coded blocks by every turn, as the file's own EXIF
// Orientation turns it upright and then by each operation. Besides
// the sanitizers' findings it checks what each step promises: flips and
// quarter turns undo themselves, downscaling samples the right pixels, every
// encoded result decodes to a picture of its size, a moved stream decodes to
// the turned size, and no file of more scans than a decode reads is moved.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "property_check.h"

#include <jpeglib.h>

#include "codec/bmp_writer.h"
#include "codec/jpeg_errors.h"
#include "codec/jpeg_image.h"
#include "codec/jpeg_lossless.h"
#include "codec/jpeg_markers.h"
#include "imaging/downscale.h"
#include "imaging/transform.h"
#include "metadata/keep_metadata.h"
#include "metadata/notes.h"
#include "pixels/bitmap.h"
#include "pixels/helper_threads.h"
#include "pixels/orientation.h"
#include "runtime/exceptions.h"
#include "support/models/saved_files.h"
#include "support/models/whole_turn.h"

namespace {

using plorix::PictureTurn;
using plorix::TBitmap;
using plorix::TPixelFormat;

PictureTurn Mirror(bool horizontal) {
  return horizontal ? PictureTurn::MirrorLeftRight() : PictureTurn::MirrorTopBottom();
}

// Larger pictures mostly cost time: one megapixel already takes the paths
// of large blocks.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 20;

// ---- the size the header claims, read with libjpeg directly -----------------

struct PeekError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void PeekExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<PeekError*>(cinfo->err)->jump, 1); }
void PeekQuiet(j_common_ptr, int) {}

// No C++ object lives in this frame, so the jump leaves nothing behind.
bool PeekHeader(const std::uint8_t* data, std::size_t size, std::uint64_t* pixels) {
  jpeg_decompress_struct d;
  std::memset(&d, 0, sizeof d);
  PeekError err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = PeekExit;
  err.pub.emit_message = PeekQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  *pixels = std::uint64_t{d.image_width} * d.image_height;
  jpeg_destroy_decompress(&d);
  return true;
}

// ---- bitmap helpers ------------------------------------------------------

TBitmap Copy(const TBitmap& source) {
  TBitmap copy;
  copy.Assign(source);
  return copy;
}

TBitmap As24(const TBitmap& source) {
  TBitmap copy = Copy(source);
  copy.SetPixelFormat(TPixelFormat::pf24bit);
  return copy;
}

// A copy with its pixels laid out (reading never lays out what it reads).
TBitmap LaidOut(const TBitmap& source) {
  TBitmap copy = Copy(source);
  copy.LayOut();
  return copy;
}

// Same size, format and pixel bytes (row padding is not compared).
bool SamePixels(const TBitmap& first, const TBitmap& second) {
  const TBitmap a = LaidOut(first);
  const TBitmap b = LaidOut(second);
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(a.Width()) * (a.BitsPerPixel() / 8);
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), rowBytes) != 0) return false;
  return a.PixelFormat() == TPixelFormat::pf24bit || a.Palette() == b.Palette();
}

// Requires pixels laid out.
const std::uint8_t* Pixel(const TBitmap& b, int x, int y) { return b.ScanLine(y) + 3 * static_cast<std::size_t>(x); }

// Half to even of a / n for non-negative integers.
int RoundedQuotient(int a, int n) {
  const int q = a / n, r = a % n;
  return 2 * r > n || (2 * r == n && q % 2 == 1) ? q + 1 : q;
}

// The source bytes: the batch encodes each result through the object that
// loaded its source, which keeps that source's progressive flag.
const std::vector<std::uint8_t>* source = nullptr;

// The bytes the batch would save for `bitmap`; with `helpers`, pixels still
// to be decoded are decoded a band ahead on a helper thread.
std::vector<std::uint8_t> Encoded(TBitmap bitmap, plorix::HelperThreads* helpers = nullptr) {
  plorix::TJPEGImage image;
  image.SetHelperThreads(helpers);
  image.SetCompressionQuality(static_cast<int>(source->size() % 96) + 5);
  image.LoadFromBytes(*source);
  image.Assign(std::move(bitmap));
  return plorix::SavedBytes(image);
}

// `result` is a transform's output that may still hold its pixels as a
// recipe; `recipe` a copy of it taken before anything read its pixels.
// Encoding either gives the same bytes, and they decode to a picture of the
// result's size.
void CheckEncoding(const TBitmap& result, TBitmap recipe) {
  const std::vector<std::uint8_t> bytes = Encoded(Copy(result));
  CHECK(bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8);
  // The image threads' way: rows decoded a band ahead on a free processor
  // (every size here, however small) give the same bytes.
  plorix::HelperThreads helpers(1, 0);
  CHECK(Encoded(Copy(recipe), &helpers) == bytes);
  CHECK(Encoded(std::move(recipe)) == bytes);

  plorix::TJPEGImage again;
  again.LoadFromBytes(bytes);
  TBitmap decoded;
  again.AssignTo(decoded);
  CHECK(decoded.Width() == result.Width() && decoded.Height() == result.Height());
  CHECK(decoded.PixelFormat() == TPixelFormat::pf24bit);
  decoded.LayOut();
}

void CheckBmp(const TBitmap& bitmap) {
  const std::vector<std::uint8_t> file = plorix::EncodeBMP(bitmap);
  const bool eightBit = bitmap.PixelFormat() == TPixelFormat::pf8bit;
  const std::size_t stride = TBitmap::StrideFor(bitmap.Width(), bitmap.PixelFormat());
  const std::size_t offset = 54 + (eightBit ? 1024 : 0);
  CHECK(file.size() == offset + stride * static_cast<std::size_t>(bitmap.Height()));
  CHECK(file[0] == 'B' && file[1] == 'M');
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * (eightBit ? 1 : 3);
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* stored = &file[offset + stride * static_cast<std::size_t>(bitmap.Height() - 1 - y)];
    CHECK(std::memcmp(stored, bitmap.ScanLine(y), rowBytes) == 0);
    for (std::size_t i = rowBytes; i < stride; ++i) CHECK(stored[i] == 0);
  }
}

// `decoded` as the codec gave it (possibly not decoded yet), `base` the same
// picture laid out at 24 bits.
void Transforms(const TBitmap& decoded, const TBitmap& base) {
  const int w = base.Width();
  const int h = base.Height();

  for (bool horizontal : {true, false}) {
    TBitmap flipped = Copy(decoded);
    plorix::TurnPicture(Mirror(horizontal), flipped);
    TBitmap recipe = Copy(flipped);
    TBitmap twice = Copy(flipped);
    plorix::TurnPicture(Mirror(horizontal), twice);
    CHECK(SamePixels(twice, base));
    CHECK(flipped.Width() == w && flipped.Height() == h);
    CHECK(flipped.PixelFormat() == TPixelFormat::pf24bit);
    flipped.LayOut();
    CHECK(std::memcmp(Pixel(flipped, 0, 0), horizontal ? Pixel(base, w - 1, 0) : Pixel(base, 0, h - 1), 3) == 0);
    CheckEncoding(flipped, std::move(recipe));
  }

  if (decoded.PixelFormat() == TPixelFormat::pf8bit) {
    bool refused = false;
    try {
      (void)plorix::Rotate90(90, decoded);
    } catch (const plorix::EBitmapError&) {
      refused = true;
    }
    CHECK(refused);
  }
  for (int angle : {90, 180, 270}) {
    TBitmap turned = As24(decoded);
    plorix::TurnPicture(plorix::CounterClockwiseQuarters(angle / 90), turned);
    TBitmap recipe = Copy(turned);
    TBitmap back = Copy(turned);
    plorix::TurnPicture(plorix::CounterClockwiseQuarters((360 - angle) / 90), back);
    CHECK(SamePixels(back, base));
    const bool sideways = angle != 180;
    CHECK(turned.Width() == (sideways ? h : w) && turned.Height() == (sideways ? w : h));
    turned.LayOut();
    // Counter-clockwise: a quarter turn brings the top right corner to the top left.
    const std::uint8_t* corner = angle == 90    ? Pixel(base, w - 1, 0)
                                 : angle == 180 ? Pixel(base, w - 1, h - 1)
                                                : Pixel(base, 0, h - 1);
    CHECK(std::memcmp(Pixel(turned, 0, 0), corner, 3) == 0);
    CheckEncoding(turned, std::move(recipe));
  }

  for (int factor : {2, 4, 8, 16}) {
    TBitmap reduced = Copy(decoded);
    const bool done = plorix::DownscaleBitmap(&reduced, factor);
    CHECK(done == (w > factor && h > factor));
    if (!done) {
      CHECK(reduced.Width() == decoded.Width() && reduced.Height() == decoded.Height());
      CHECK(reduced.PixelFormat() == decoded.PixelFormat());
      continue;
    }
    TBitmap recipe = Copy(reduced);
    CHECK(reduced.Width() == RoundedQuotient(w, factor) && reduced.Height() == RoundedQuotient(h, factor));
    CHECK(reduced.PixelFormat() == TPixelFormat::pf24bit);
    reduced.LayOut();
    for (int y = 0; y < reduced.Height(); ++y)
      for (int x = 0; x < reduced.Width(); ++x)
        CHECK(std::memcmp(Pixel(reduced, x, y), Pixel(base, x * factor, y * factor), 3) == 0);
    CheckEncoding(reduced, std::move(recipe));
  }
}

// Pixels that cannot be decoded: whatever touches them ends in the codec's
// exception, never in anything worse.
void Undecodable(const TBitmap& decoded) {
  const auto attempt = [](auto&& step) -> std::string {
    try {
      step();
      return "done";
    } catch (const plorix::Exception& e) {
      return e.Message();
    }
  };
  attempt([&] { (void)plorix::EncodeBMP(decoded); });
  // On one thread or with the decoder a band ahead: the same fault.
  for (int factor : {1, 2}) {
    std::string outcome[2];
    for (int helped : {0, 1}) {
      plorix::HelperThreads helpers(helped, 0);
      outcome[helped] = attempt([&] {
        TBitmap b = Copy(decoded);
        if (factor == 1)
          plorix::TurnPicture(Mirror(true), b);
        else
          plorix::DownscaleBitmap(&b, factor);
        (void)Encoded(std::move(b), &helpers);
      });
    }
    CHECK(outcome[0] == outcome[1]);
  }
  attempt([&] {
    TBitmap b = Copy(decoded);
    plorix::TurnPicture(Mirror(false), b);
    (void)Encoded(std::move(b));
  });
  attempt([&] {
    TBitmap b = As24(decoded);
    plorix::TurnPicture(PictureTurn::QuarterCounterClockwise(), b);
    (void)Encoded(std::move(b));
  });
}

// Moves the stored blocks by the turn upright the file's EXIF asks for, then
// by each flip and turn, as YesLossless with YesAutoOrient does: a stream
// moved decodes to the turned size, however damaged the input; one of more
// scans than a decode reads is never moved (its decode is refused instead).
void LosslessMoves(const std::vector<std::uint8_t>& bytes, const TBitmap* decoded) {
  plorix::FileNotes notes;
  plorix::SegmentTally tally;
  const plorix::JpegHead head = plorix::ReadJpegHead(bytes, [&](const plorix::JpegSegmentView& s) { tally.Take(s); });
  const plorix::Transform upright = plorix::SourceUpright(tally.exif ? &*tally.exif : nullptr, "fuzz.jpg", notes);
  const int scans = plorix::JpegScanCount(bytes);
  const bool tooManyScans = scans > plorix::kMaxScans;
  const PictureTurn operations[] = {PictureTurn(),
                                    PictureTurn::MirrorLeftRight(),
                                    PictureTurn::MirrorTopBottom(),
                                    PictureTurn::QuarterCounterClockwise(),
                                    PictureTurn::Half(),
                                    PictureTurn::QuarterClockwise()};
  for (const PictureTurn& operation : operations) {
    const PictureTurn turn = upright.turn.Then(operation);
    plorix::LosslessJpeg moved;
    try {
      moved = plorix::TurnLosslessly({bytes, head.frame, scans}, turn);
    } catch (const plorix::Exception&) {
      continue;  // out of memory for it: re-encoded instead
    }
    if (!moved.Done()) continue;
    CHECK(!tooManyScans);
    plorix::TJPEGImage again;
    TBitmap picture;
    try {
      again.LoadFromBytes(moved.ToVector());
      again.AssignTo(picture);
    } catch (const plorix::Exception&) {
      CHECK(false);  // a moved stream is whole
    }
    if (!decoded) continue;
    const bool sideways = turn.Transposes();
    CHECK(picture.Width() == (sideways ? decoded->Height() : decoded->Width()));
    CHECK(picture.Height() == (sideways ? decoded->Width() : decoded->Height()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t pixels = 0;
  if (size > 0 && PeekHeader(data, size, &pixels) && pixels > kMaxPixels) return 0;

  const std::vector<std::uint8_t> bytes(data, data + size);
  source = &bytes;
  plorix::TJPEGImage image;
  TBitmap decoded;
  try {
    image.LoadFromBytes(bytes);
    image.AssignTo(decoded);
  } catch (const plorix::Exception&) {
    LosslessMoves(bytes, nullptr);
    return 0;  // what the codec refuses ends the batch with a report: fine here
  }
  LosslessMoves(bytes, &decoded);
  CHECK(!decoded.Empty());
  TBitmap laidOut = Copy(decoded);
  try {
    laidOut.LayOut();
  } catch (const plorix::Exception&) {
    Undecodable(decoded);
    return 0;
  }
  if (laidOut.PixelFormat() == TPixelFormat::pf8bit) {
    CHECK(laidOut.Palette().size() == 236);
    for (int y = 0; y < laidOut.Height(); ++y)
      for (int x = 0; x < laidOut.Width(); ++x) CHECK(laidOut.ScanLine(y)[x] < 236);
  }
  // A second decode of the same object gives the same picture.
  TBitmap again;
  image.AssignTo(again);
  CHECK(SamePixels(again, laidOut));

  CheckBmp(laidOut);
  CHECK(plorix::EncodeBMP(decoded) == plorix::EncodeBMP(laidOut));
  Transforms(decoded, As24(laidOut));
  return 0;
}
