// Micro benchmarks of plorix's own objects, each beside the bare libjpeg-turbo
// or plain-loop equivalent, so that their ratio shows what the object layer
// costs. The image is PLORIX_BENCH_IMAGE (a JPEG file) or, without it, a
// synthetic 24-megapixel photo made at start.
//   plorix_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codec/bmp_writer.h"
#include "codec/jpeg_image.h"
#include "imaging/downscale.h"
#include "imaging/transform.h"
#include "os/atomic_file.h"
#include "pixels/bitmap.h"
#include "pixels/orientation.h"
#include "support/models/whole_turn.h"

namespace {

constexpr int kQuality = 70;

std::vector<std::uint8_t> MakeSyntheticJpeg(int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      row[3 * x] = static_cast<std::uint8_t>(std::clamp((x * 255) / width + grain, 0, 255));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp((y * 255) / height + grain, 0, 255));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(((x ^ y) & 255) / 2 + 64 + grain, 0, 255));
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

const std::vector<std::uint8_t>& Image() {
  static const std::vector<std::uint8_t> bytes = [] {
    if (const char* path = std::getenv("PLORIX_BENCH_IMAGE")) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!b.empty()) return b;
      std::fprintf(stderr, "cannot read %s; using a synthetic image\n", path);
    }
    return MakeSyntheticJpeg(6000, 4000);
  }();
  return bytes;
}

// One decoded bitmap of the image, laid out in memory, made once.
const plorix::TBitmap& Decoded() {
  static plorix::TBitmap bitmap = [] {
    plorix::TJPEGImage jpeg;
    jpeg.LoadFromBytes(Image());
    plorix::TBitmap b;
    jpeg.AssignTo(b);
    b.SetPixelFormat(plorix::TPixelFormat::pf24bit);
    b.LayOut();
    return b;
  }();
  return bitmap;
}

// A bitmap may record an operation and carry it out only when its pixels
// are laid out; laying them out makes every benchmark below pay for the
// pixels it produces.
void LayOut(plorix::TBitmap& bitmap) {
  bitmap.LayOut();
  benchmark::DoNotOptimize(bitmap.Bits());
}

// ---- decode + encode round trip: the JPEG object vs bare libjpeg-turbo ----

// The object encodes as the batch saves: streamed into an unnamed file in the
// temporary folder, dropped uncommitted.
void BM_RoundTrip_TJPEGImage(benchmark::State& state) {
  const std::string target = (std::filesystem::temp_directory_path() / "plorix_bench_round_trip.jpg").string();
  for (auto _ : state) {
    plorix::TJPEGImage jpeg;
    jpeg.SetCompressionQuality(kQuality);
    jpeg.LoadFromBytes(Image());
    plorix::TBitmap work;
    jpeg.AssignTo(work);
    jpeg.Assign(std::move(work));
    plorix::AtomicFileWriter writer(target);
    jpeg.SaveTo(writer, {});
  }
}
BENCHMARK(BM_RoundTrip_TJPEGImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoundTrip_Libjpeg(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint8_t> copy = Image();  // the object copies the bytes it loads, too
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, copy.data(), static_cast<unsigned long>(copy.size()));
    jpeg_read_header(&d, TRUE);
    const bool progressive = jpeg_has_multiple_scans(&d);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const int w = static_cast<int>(d.output_width), h = static_cast<int>(d.output_height);
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[stride * static_cast<std::size_t>(h)]);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) rows[static_cast<std::size_t>(y)] = frame.get() + stride * static_cast<std::size_t>(y);
    while (d.output_scanline < d.output_height)
      jpeg_read_scanlines(&d, rows.data() + d.output_scanline, d.output_height - d.output_scanline);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);

    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kQuality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    jpeg_write_scanlines(&c, rows.data(), static_cast<JDIMENSION>(h));
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}
BENCHMARK(BM_RoundTrip_Libjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- quarter turn: Rotate90 vs a naive column walk ----------------------

void BM_Rotate90_plorix(benchmark::State& state) {
  const plorix::TBitmap& src = Decoded();
  for (auto _ : state) {
    plorix::TBitmap turned = plorix::Rotate90(90, src);
    LayOut(turned);
  }
}
BENCHMARK(BM_Rotate90_plorix)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate90_naive(benchmark::State& state) {
  const plorix::TBitmap& src = Decoded();
  const int W = src.Width(), H = src.Height();
  for (auto _ : state) {
    plorix::TBitmap out;
    out.SetSize(H, W);
    // The plain turn plorix is measured against: the source row by row, each
    // pixel written to column y of row W-1-x, scattering writes across rows.
    for (int y = 0; y < H; ++y) {
      const std::uint8_t* s = src.ScanLine(y);
      for (int x = 0; x < W; ++x, s += 3) std::memcpy(out.ScanLine(W - 1 - x) + 3 * static_cast<std::size_t>(y), s, 3);
    }
    LayOut(out);
  }
}
BENCHMARK(BM_Rotate90_naive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate180_plorix(benchmark::State& state) {
  const plorix::TBitmap& src = Decoded();
  for (auto _ : state) {
    plorix::TBitmap turned = plorix::Rotate90(180, src);
    LayOut(turned);
  }
}
BENCHMARK(BM_Rotate180_plorix)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- flips and downscale on a bitmap (copy per iteration timed apart) ----

void BM_Copy_bitmap(benchmark::State& state) {
  for (auto _ : state) {
    plorix::TBitmap work;
    work.Assign(Decoded());
    LayOut(work);
  }
}
BENCHMARK(BM_Copy_bitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlipBitmap(benchmark::State& state) {
  const bool horizontal = state.range(0) != 0;
  for (auto _ : state) {
    plorix::TBitmap work;
    work.Assign(Decoded());
    plorix::TurnPicture(horizontal ? plorix::PictureTurn::MirrorLeftRight() : plorix::PictureTurn::MirrorTopBottom(),
                        work);
    LayOut(work);
  }
  state.SetLabel(horizontal ? "horizontal, incl. copy" : "vertical, incl. copy");
}
BENCHMARK(BM_FlipBitmap)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownscaleBitmap(benchmark::State& state) {
  const double factor = static_cast<double>(state.range(0));
  for (auto _ : state) {
    plorix::TBitmap work;
    work.Assign(Decoded());
    plorix::DownscaleBitmap(&work, factor);
    LayOut(work);
  }
  state.SetLabel("incl. copy");
}
BENCHMARK(BM_DownscaleBitmap)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBMP(benchmark::State& state) {
  const plorix::TBitmap& src = Decoded();
  const std::string target = (std::filesystem::temp_directory_path() / "plorix-bench.bmp").string();
  for (auto _ : state) {
    // Never committed: the unnamed file goes with the writer, as a failed output's does.
    plorix::AtomicFileWriter writer(target);
    plorix::WriteBMP(src, writer);
  }
}
BENCHMARK(BM_WriteBMP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
