// The full-frame floor: decode the whole image into one blue-green-red frame,
// transform it (in place, or into a second frame for the quarter turns and
// the downscale), encode it with plorix's settings.
//   floor_full OP in.jpg out [Q]
#include <sys/uio.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include "floor_common.h"

using namespace floorref;

namespace {

// Rows are stored top down. With 8 bits a pixel is an index into the gray palette, with 24 it is
// blue-green-red. The buffer has a single owner, so frames are moved, not copied.
struct Frame {
  int width = 0, height = 0, bits = 24;
  std::size_t stride = 0;
  FrameBuffer data;  // left uninitialised: pages are first touched by the decoder

  void Allocate(int w, int h, int b) {
    width = w;
    height = h;
    bits = b;
    // Rows are padded to 4 bytes as BMP wants: 5 pixels at 24 bits use 15 bytes and get a stride
    // of 16.
    stride = BmpStride(w, b);
    data = AllocateFrame(stride * static_cast<std::size_t>(h));
  }
  std::uint8_t* Row(int y) { return data.get() + stride * static_cast<std::size_t>(y); }
};

void Decode(Decoder& dec, Frame& frame) {
  // Must come first: it settles the output size used for the allocation and fills the palette for
  // a gray file.
  dec.Start();
  frame.Allocate(dec.Width(), dec.Height(), dec.gray ? 8 : 24);
  dec.ReadRows(frame.data.get(), frame.stride, frame.height);
  jpeg_finish_decompress(&dec.d);
}

void ExpandToColour(Frame& frame, const std::vector<std::uint8_t>& palette) {
  Frame out;
  out.Allocate(frame.width, frame.height, 24);
  for (int y = 0; y < frame.height; ++y) ExpandGray(frame.Row(y), out.Row(y), frame.width, palette);
  // The move releases the index frame and switches the caller's frame to 24 bits.
  frame = std::move(out);
}

void FlipVert(Frame& f) {
  const std::size_t n = 3 * static_cast<std::size_t>(f.width);
  // Swaps rows from the outside in; with 5 rows, 0-4 and 1-3 change places and row 2 stays.
  for (int y = 0, z = f.height - 1; y < z; ++y, --z) std::swap_ranges(f.Row(y), f.Row(y) + n, f.Row(z));
}

void Rot180(Frame& f) {
  std::vector<std::uint8_t> tmp(3 * static_cast<std::size_t>(f.width));
  int y = 0, z = f.height - 1;
  for (; y < z; ++y, --z) {
    // The upper row is saved, already mirrored, before the lower one overwrites it.
    MirrorCopy(f.Row(y), tmp.data(), f.width);
    MirrorCopy(f.Row(z), f.Row(y), f.width);
    std::memcpy(f.Row(z), tmp.data(), tmp.size());
  }
  // An odd height leaves one middle row without a partner, which is mirrored in place.
  if (y == z) MirrorRow(f.Row(y), f.width);
}

// Quarter turns into a second frame, in tiles so that both frames are walked
// through the cache a few lines at a time.
void Rotate(Frame& f, bool ccw90) {
  Frame out;
  out.Allocate(f.height, f.width, 24);
  const int W = f.width, H = f.height;
  constexpr int kTile = 32;
  for (int ty0 = 0; ty0 < out.height; ty0 += kTile) {
    const int ty1 = std::min(ty0 + kTile, out.height);
    for (int tx0 = 0; tx0 < out.width; tx0 += kTile) {
      const int tx1 = std::min(tx0 + kTile, out.width);
      for (int ty = ty0; ty < ty1; ++ty) {
        std::uint8_t* d = out.Row(ty) + 3 * static_cast<std::size_t>(tx0);
        for (int tx = tx0; tx < tx1; ++tx, d += 3) {
          // 90: target (tx, ty) = source (W-1-ty, tx); 270: source (ty, H-1-tx)
          const std::uint8_t* s = ccw90 ? f.Row(tx) + 3 * static_cast<std::size_t>(W - 1 - ty)
                                        : f.Row(H - 1 - tx) + 3 * static_cast<std::size_t>(ty);
          // For a source 3 wide and 2 high, target (0, 0) comes from source (2, 0) for 90 and from
          // (0, 1) for 270.
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
      }
    }
  }
  f = std::move(out);
}

void Downscale(Frame& f, double factor) {
  // Ends the program when the factor is too large for the frame. Width 5 at factor 2 gives
  // round(2.5) = 2 columns, taken from source columns 0 and 2.
  const DivPlan plan = PlanDiv(f.width, f.height, factor);
  Frame out;
  out.Allocate(plan.width, plan.height, 24);
  for (int y = 0; y < plan.height; ++y)
    SampleRow(f.Row(plan.rows[static_cast<std::size_t>(y)]), out.Row(y), plan.columns);
  f = std::move(out);
}

void Encode(Frame& f, const char* path, int quality, bool progressive) {
  Encoder enc(path, f.width, f.height, quality, progressive);
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(f.height));
  for (int y = 0; y < f.height; ++y) rows[static_cast<std::size_t>(y)] = f.Row(y);
  enc.WriteRows(rows.data(), f.height);
  // Completes the JPEG stream and closes the file with an error check; the destructor alone would
  // do neither.
  enc.Finish();
}

void WriteBmp(Frame& f, const char* path, const std::vector<std::uint8_t>& palette) {
  const std::size_t used = static_cast<std::size_t>(f.width) * (f.bits / 8);
  // The frame starts uninitialised and the decoder fills only pixels, so padding is cleared to
  // keep the output bytes repeatable.
  for (int y = 0; y < f.height; ++y) std::memset(f.Row(y) + used, 0, f.stride - used);
  std::vector<std::uint8_t> header = BmpHeader(f.width, f.height, f.bits == 8, palette);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die(std::string("cannot create ") + path);
  std::vector<iovec> iov;
  iov.push_back({header.data(), header.size()});
  auto flush = [&] {
    std::size_t want = 0;
    for (const iovec& v : iov) want += v.iov_len;
    // A short write counts as failure too; nothing is resumed.
    if (::writev(fd, iov.data(), static_cast<int>(iov.size())) != static_cast<ssize_t>(want)) Die("write error");
    iov.clear();
  };
  // The header's positive height means bottom row first. The header takes one slot of the first
  // batch, so 1000 rows go out as 511 and then 489.
  for (int y = f.height - 1; y >= 0; --y) {
    iov.push_back({f.Row(y), f.stride});
    if (iov.size() == 512) flush();
  }
  if (!iov.empty()) flush();
  if (::close(fd) != 0) Die("write error");
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, "floor_full");
  const std::vector<std::uint8_t> bytes = ReadFile(args.input);
  Frame frame;
  std::vector<std::uint8_t> palette;
  bool progressive = false;
  {
    // Scoped so that the decoder's memory is released before the transform; the progressive flag
    // and palette are copied out first because they are needed later.
    Decoder dec(bytes);
    progressive = dec.progressive;
    Decode(dec, frame);
    palette = dec.palette;
  }
  // Handled before the expansion below, so a gray file is written as 8-bit indexes with its colour
  // table.
  if (args.op.op == Op::ToBMP) {
    WriteBmp(frame, args.output, palette);
    return 0;
  }
  // The transforms and the encoder work on 3-byte pixels, so gray frames are expanded for flips
  // and downscales, while turns are refused.
  if (frame.bits == 8) {
    if (args.op.op == Op::Rot90 || args.op.op == Op::Rot180 || args.op.op == Op::Rot270)
      Die("Can Rotate90 only 24-bit bitmap");
    ExpandToColour(frame, palette);
  }
  switch (args.op.op) {
    case Op::FlipHorz:
      for (int y = 0; y < frame.height; ++y) MirrorRow(frame.Row(y), frame.width);
      break;
    case Op::FlipVert: FlipVert(frame); break;
    case Op::Rot180: Rot180(frame); break;
    case Op::Rot90: Rotate(frame, true); break;
    case Op::Rot270: Rotate(frame, false); break;
    case Op::Div: Downscale(frame, args.op.factor); break;
    case Op::ToBMP: break;
  }
  Encode(frame, args.output, args.quality, progressive);
  return 0;
}
