// The streamed floor: the same output bytes as floor_full, with the least
// pixel memory libjpeg-turbo allows. No second frame ever; the row-local
// operations (flip_horz, div_N, to_BMP) hold no frame at all and pass bands
// of rows from the decoder to the encoder or the file; the operations that
// need the whole image (flip_vert, the turns) hold one decoded frame and feed
// the encoder 16-row strips built from it.
//
// With FLOOR_TILED=1 (which implies FLOOR_THP=1) the quarter turns are made
// the fastest way known here: the frame lies on huge pages, and the turn goes
// through a band of 64 target rows, filled in 64 x 64 tiles of whole pixels,
// each pixel moved as one 4-byte word (its fourth byte is overwritten by the
// next pixel, or lands in the band's or the frame's slack); the band goes to
// the encoder as four 16-row strips. A tile's 64 source rows and 64 target
// rows stay in the first-level cache while it is turned.
//   floor_streamed OP in.jpg out [Q]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "floor_common.h"

using namespace floorref;

namespace {

constexpr int kStrip = 16;

std::size_t RowBytes(int width) { return 3 * static_cast<std::size_t>(width); }

void ToBmp(Decoder& dec, const char* path) {
  const int W = dec.Width(), H = dec.Height();
  const int bits = dec.gray ? 8 : 24;
  const std::size_t stride = BmpStride(W, bits);
  const std::vector<std::uint8_t> header = BmpHeader(W, H, dec.gray, dec.palette);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die(std::string("cannot create ") + path);
  if (::write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) Die("write error");
  // The band is filled bottom row first, so that it lies in file order and
  // goes out in one write at its own offset; padding bytes stay zero.
  std::vector<std::uint8_t> band(stride * kStrip, 0);
  for (int r = 0; r < H;) {
    const int n = std::min(kStrip, H - r);
    JSAMPROW rows[kStrip];
    for (int i = 0; i < n; ++i) rows[i] = band.data() + stride * static_cast<std::size_t>(n - 1 - i);
    dec.ReadInto(rows, n);
    const off_t at = static_cast<off_t>(header.size() + stride * static_cast<std::size_t>(H - r - n));
    const std::size_t len = stride * static_cast<std::size_t>(n);
    if (::pwrite(fd, band.data(), len, at) != static_cast<ssize_t>(len)) Die("write error");
    r += n;
  }
  jpeg_finish_decompress(&dec.d);
  if (::close(fd) != 0) Die("write error");
}

void FlipHorz(Decoder& dec, const Args& args) {
  const int W = dec.Width(), H = dec.Height();
  Encoder enc(args.output, W, H, args.quality, dec.progressive);
  const std::size_t rb = RowBytes(W);
  std::vector<std::uint8_t> band(rb * kStrip), gray(dec.gray ? static_cast<std::size_t>(W) * kStrip : 0);
  JSAMPROW rows[kStrip];
  for (int r = 0; r < H;) {
    const int n = std::min(kStrip, H - r);
    if (dec.gray) {
      dec.ReadRows(gray.data(), static_cast<std::size_t>(W), n);
      for (int i = 0; i < n; ++i)
        ExpandGray(gray.data() + static_cast<std::size_t>(W) * i, band.data() + rb * i, W, dec.palette);
    } else {
      dec.ReadRows(band.data(), rb, n);
    }
    for (int i = 0; i < n; ++i) {
      rows[i] = band.data() + rb * static_cast<std::size_t>(i);
      MirrorRow(rows[i], W);
    }
    enc.WriteRows(rows, n);
    r += n;
  }
  jpeg_finish_decompress(&dec.d);
  enc.Finish();
}

// Decodes only the sampled rows: jpeg_skip_scanlines passes over the others
// without colour conversion or upsampling, and the rows it does decode are
// the same bytes as in a full decode. A quantized (grayscale) decode carries
// dithering errors from row to row, so there every row is decoded.
void Downscale(Decoder& dec, const Args& args) {
  const int W = dec.Width();
  const DivPlan plan = PlanDiv(W, dec.Height(), args.op.factor);
  Encoder enc(args.output, plan.width, plan.height, args.quality, dec.progressive);
  const std::size_t rb = RowBytes(plan.width);
  std::vector<std::uint8_t> strip(rb * kStrip), src(RowBytes(W)), gsrc(static_cast<std::size_t>(W));
  JSAMPROW rows[kStrip];
  int filled = 0;
  for (int i = 0; i < plan.height; ++i) {
    const int sy = plan.rows[static_cast<std::size_t>(i)];
    if (dec.gray) {
      while (static_cast<int>(dec.d.output_scanline) < sy) dec.ReadRows(gsrc.data(), 0, 1);
      dec.ReadRows(gsrc.data(), 0, 1);
      ExpandGray(gsrc.data(), src.data(), W, dec.palette);
    } else {
      const int skip = sy - static_cast<int>(dec.d.output_scanline);
      if (skip > 0) jpeg_skip_scanlines(&dec.d, static_cast<JDIMENSION>(skip));
      dec.ReadRows(src.data(), 0, 1);
    }
    rows[filled] = strip.data() + rb * static_cast<std::size_t>(filled);
    SampleRow(src.data(), rows[filled], plan.columns);
    if (++filled == kStrip || i + 1 == plan.height) {
      enc.WriteRows(rows, filled);
      filled = 0;
    }
  }
  // The rows below the last sampled one are never shown, but the file is
  // still read to its end marker, as a whole decode reads it: skipping to
  // the bottom would let the library stop early, so the last row is read.
  const int H = dec.Height();
  if (dec.gray) {
    while (static_cast<int>(dec.d.output_scanline) < H) dec.ReadRows(gsrc.data(), 0, 1);
  } else if (static_cast<int>(dec.d.output_scanline) < H) {
    const int skip = H - 1 - static_cast<int>(dec.d.output_scanline);
    if (skip > 0) jpeg_skip_scanlines(&dec.d, static_cast<JDIMENSION>(skip));
    dec.ReadRows(src.data(), 0, 1);
  }
  jpeg_finish_decompress(&dec.d);
  enc.Finish();
}

struct Frame {
  int width = 0, height = 0;
  std::size_t stride = 0;
  FrameBuffer data;
  const std::uint8_t* Row(int y) const { return data.get() + stride * static_cast<std::size_t>(y); }
};

bool Tiled() {
  const char* v = std::getenv("FLOOR_TILED");
  return v && *v == '1';
}

// Quarter turns through a band of 64 target rows, filled tile by tile.
// rot_90: target (tx, ty) = source (W-1-ty, tx); rot_270: target (tx, ty) =
// source (ty, H-1-tx). Band row k of the band at ty0 is source column
// W-1-ty0-k (rot_90) or ty0+k (rot_270); target column tx reads source row
// tx (rot_90) or H-1-tx (rot_270).
void TiledTurn(const Frame& f, bool rot90, Encoder& enc) {
  constexpr int kTile = 64;
  const int W = f.width, H = f.height;
  const int OW = H, OH = W;
  const std::size_t pitch = RowBytes(OW) + 4;  // slack for the last word
  std::vector<std::uint8_t> band(pitch * kTile);
  std::uint8_t* rows[kTile];
  for (int k = 0; k < kTile; ++k) rows[k] = band.data() + pitch * static_cast<std::size_t>(k);
  const std::ptrdiff_t step = rot90 ? -3 : 3;
  for (int ty0 = 0; ty0 < OH; ty0 += kTile) {
    const int n = std::min(kTile, OH - ty0);
    const std::size_t column = 3 * static_cast<std::size_t>(rot90 ? W - 1 - ty0 : ty0);
    for (int tx0 = 0; tx0 < OW; tx0 += kTile) {
      const int tx1 = std::min(tx0 + kTile, OW);
      for (int tx = tx0; tx < tx1; ++tx) {
        const std::uint8_t* s = f.Row(rot90 ? tx : H - 1 - tx) + column;
        const std::size_t at = 3 * static_cast<std::size_t>(tx);
        for (int k = 0; k < n; ++k, s += step) {
          std::uint32_t word;
          std::memcpy(&word, s, 4);
          std::memcpy(rows[k] + at, &word, 4);
        }
      }
    }
    for (int k = 0; k < n; k += kStrip) enc.WriteRows(reinterpret_cast<JSAMPROW*>(rows + k), std::min(kStrip, n - k));
  }
}

// flip_vert and the turns: one decoded frame (8-bit for a grayscale file,
// expanded row by row while strips are formed), fed to the encoder in strips.
void FrameOp(Decoder& dec, const Args& args) {
  Frame f;
  f.width = dec.Width();
  f.height = dec.Height();
  f.stride = dec.gray ? static_cast<std::size_t>(f.width) : RowBytes(f.width);
  // Four bytes of slack: the tiled turn reads the last pixel as a word.
  f.data = AllocateFrame(f.stride * static_cast<std::size_t>(f.height) + 4);
  dec.ReadRows(f.data.get(), f.stride, f.height);
  jpeg_finish_decompress(&dec.d);

  const int W = f.width, H = f.height;
  const Op op = args.op.op;
  if (dec.gray && op != Op::FlipVert) Die("Can Rotate90 only 24-bit bitmap");
  const bool quarter = op == Op::Rot90 || op == Op::Rot270;
  const int OW = quarter ? H : W, OH = quarter ? W : H;
  Encoder enc(args.output, OW, OH, args.quality, dec.progressive);
  const std::size_t rb = RowBytes(OW);
  if (quarter && Tiled()) {
    TiledTurn(f, op == Op::Rot90, enc);
    enc.Finish();
    return;
  }
  std::vector<std::uint8_t> strip(rb * kStrip);
  JSAMPROW rows[kStrip];
  for (int ty0 = 0; ty0 < OH; ty0 += kStrip) {
    const int n = std::min(kStrip, OH - ty0);
    for (int k = 0; k < n; ++k) rows[k] = strip.data() + rb * static_cast<std::size_t>(k);
    switch (op) {
      case Op::FlipVert:
        for (int k = 0; k < n; ++k) {
          const std::uint8_t* s = f.Row(H - 1 - (ty0 + k));
          if (dec.gray)
            ExpandGray(s, rows[k], W, dec.palette);
          else
            rows[k] = const_cast<std::uint8_t*>(s);  // the encoder only reads
        }
        break;
      case Op::Rot180:
        for (int k = 0; k < n; ++k) MirrorCopy(f.Row(H - 1 - (ty0 + k)), rows[k], W);
        break;
      case Op::Rot90:
        // target (tx, ty) = source (W-1-ty, tx): the strip's 16 rows are 16
        // neighbouring source columns, read as 48 bytes from each source row.
        for (int tx = 0; tx < OW; ++tx) {
          const std::uint8_t* s = f.Row(tx) + 3 * static_cast<std::size_t>(W - 1 - ty0);
          for (int k = 0; k < n; ++k, s -= 3) {
            std::uint8_t* d = rows[k] + 3 * static_cast<std::size_t>(tx);
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
          }
        }
        break;
      case Op::Rot270:
        // target (tx, ty) = source (ty, H-1-tx)
        for (int tx = 0; tx < OW; ++tx) {
          const std::uint8_t* s = f.Row(H - 1 - tx) + 3 * static_cast<std::size_t>(ty0);
          for (int k = 0; k < n; ++k, s += 3) {
            std::uint8_t* d = rows[k] + 3 * static_cast<std::size_t>(tx);
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
          }
        }
        break;
      default: Die("not a frame operation");
    }
    enc.WriteRows(rows, n);
  }
  enc.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, "floor_streamed");
  const std::vector<std::uint8_t> bytes = ReadFile(args.input);
  Decoder dec(bytes);
  dec.Start();
  switch (args.op.op) {
    case Op::ToBMP: ToBmp(dec, args.output); break;
    case Op::FlipHorz: FlipHorz(dec, args); break;
    case Op::Div: Downscale(dec, args); break;
    default: FrameOp(dec, args); break;
  }
  return 0;
}
