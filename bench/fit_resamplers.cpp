// The resamplers fit_ could use, on the same decoded picture: plorix's own
// separable Lanczos3 (in linear light and on the stored values) and
// stb_image_resize (Debian libstb-dev; its sharpest kernel, Catmull-Rom, in
// linear light and not). Each writes its result as a PPM file and prints
// its median time over the rounds; bench/fit_bench.py scores the files.
//
//   fit_resamplers SOURCE.ppm WIDTH HEIGHT OUT_PREFIX [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "imaging/resample.h"
#include "pixels/bitmap.h"

#if __has_include(<stb/stb_image_resize.h>)
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
// Guards both the Stb wrapper and its two candidates, so a machine without the header still builds
// the program and gets only the two plorix results.
#define HAVE_STB 1
#endif

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

Rgb ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Rgb p;
  in >> magic >> p.width >> p.height >> maxval;
  // Extraction stops right after the maxval digits; this drops the one whitespace byte that ends
  // the header. Without it every sample would sit one byte late.
  in.get();
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  in.read(reinterpret_cast<char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size()));
  return p;
}

void WritePpm(const std::string& path, const Rgb& p) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << p.width << " " << p.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size()));
}

// Copies the picture into a bitmap row by row, resamples, and copies the result out tightly
// packed. Channel order is left as it stands in both directions. Both copies fall inside the time
// main measures.
Rgb Ours(const Rgb& s, int w, int h, bool linear) {
  plorix::TBitmap b;
  b.SetSize(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    std::copy_n(s.pixels.data() + static_cast<std::size_t>(y) * s.width * 3, static_cast<std::size_t>(s.width) * 3,
                b.ScanLine(y));
  plorix::TBitmap out = plorix::ResampleBitmap(b, w, h, linear);
  Rgb r{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    std::copy_n(out.ScanLine(y), static_cast<std::size_t>(w) * 3,
                r.pixels.data() + static_cast<std::size_t>(y) * w * 3);
  return r;
}

#ifdef HAVE_STB
Rgb Stb(const Rgb& s, int w, int h, bool linear) {
  Rgb r{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  // The two zero strides mean tightly packed rows. The colour space names how the input is stored:
  // SRGB makes the library convert to linear light before filtering and back afterwards, while
  // LINEAR filters the stored values as they are.
  stbir_resize_uint8_generic(s.pixels.data(), s.width, s.height, 0, r.pixels.data(), w, h, 0, 3,
                             STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                             linear ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
  return r;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: fit_resamplers SOURCE.ppm WIDTH HEIGHT OUT_PREFIX [ROUNDS]\n";
    return 2;
  }
  const Rgb source = ReadPpm(argv[1]);
  const int w = std::stoi(argv[2]), h = std::stoi(argv[3]);
  const std::string prefix = argv[4];
  const int rounds = argc > 5 ? std::stoi(argv[5]) : 5;
  struct Candidate {
    const char* name;
    std::function<Rgb()> run;
  };
  std::vector<Candidate> candidates = {
      {"plorix_lanczos3_linear", [&] { return Ours(source, w, h, true); }},
      {"plorix_lanczos3_srgb", [&] { return Ours(source, w, h, false); }},
  };
#ifdef HAVE_STB
  candidates.push_back({"stb_catmullrom_linear", [&] { return Stb(source, w, h, true); }});
  candidates.push_back({"stb_catmullrom_srgb", [&] { return Stb(source, w, h, false); }});
#endif
  for (const Candidate& c : candidates) {
    std::vector<double> times;
    Rgb out;
    for (int i = 0; i < rounds; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // From the second round on, this assignment also frees the previous result, inside the timed
      // span.
      out = c.run();
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Written after the last round, so file output never enters the times. The name is joined
    // without a separator: prefix "out/" gives "out/plorix_lanczos3_srgb.ppm".
    WritePpm(prefix + c.name + ".ppm", out);
    // With 5 rounds index 2 is the true median; with an even count such as 4, index 2 is the upper
    // of the two middle times.
    std::printf("%s %.4f\n", c.name, times[times.size() / 2]);
  }
  return 0;
}
