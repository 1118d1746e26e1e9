// How close a downscaled JPEG lies to an area-averaged reduction of its
// source, for the smooth-downscale benchmark: the source decoded whole, each
// reference pixel the mean of its N x N block (cut at the right and bottom
// edges), the output decoded, and the PSNR in dB over the area both cover.
//   area_psnr SOURCE.jpg OUTPUT.jpg N
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rgb_decode.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: area_psnr SOURCE.jpg OUTPUT.jpg N\n");
    return 2;
  }
  const int n = std::atoi(argv[3]);
  bench::RgbImage source, output;
  if (n < 1 || !bench::DecodeRgbJpeg(bench::ReadFileBytes(argv[1]), source) ||
      !bench::DecodeRgbJpeg(bench::ReadFileBytes(argv[2]), output)) {
    std::fprintf(stderr, "area_psnr: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  const int w = std::min(output.w, (source.w + n - 1) / n);
  const int h = std::min(output.h, (source.h + n - 1) / n);
  // Column sums of one band of N source rows, then the blocks across it.
  std::vector<double> band(static_cast<std::size_t>(source.w) * 3);
  double squares = 0;
  for (int y = 0; y < h; ++y) {
    std::fill(band.begin(), band.end(), 0.0);
    const int top = y * n, bottom = std::min(top + n, source.h);
    for (int sy = top; sy < bottom; ++sy)
      for (std::size_t i = 0; i < band.size(); ++i)
        band[i] += source.rgb[static_cast<std::size_t>(sy) * band.size() + i];
    for (int x = 0; x < w; ++x) {
      const int left = x * n, right = std::min(left + n, source.w);
      const double count = static_cast<double>(right - left) * (bottom - top);
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int sx = left; sx < right; ++sx) sum += band[static_cast<std::size_t>(sx) * 3 + c];
        const double d = sum / count - output.rgb[(static_cast<std::size_t>(y) * output.w + x) * 3 + c];
        squares += d * d;
      }
    }
  }
  const double mse = squares / (static_cast<double>(w) * h * 3);
  std::printf("%.2f\n", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
  return 0;
}
