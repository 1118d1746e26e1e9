// Makes the benchmark's input photos, deterministically: a synthetic outdoor
// scene (sky, hills, textured ground, shaded objects, sensor grain) whose
// JPEG statistics resemble a camera photo at quality 90.
//   make_inputs OUTDIR [--force]
// Files already present with the current recipe are kept.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// main walks a fixed list of pictures and hands those it needs to Write, which passes rows from a
// Scene straight to libjpeg, so raw pixels exist one row at a time. A Scene makes its random
// choices in the constructor from one seeded generator, and Row takes its grain from a hash of the
// position, so the same size and seed repeat the same picture. Prepare has to run before Row. This
// string is stored beside the pictures and must change whenever their content would, or old files
// are kept.
constexpr const char* kRecipe = "plorix-bench-inputs 2";

// A xorshift generator with a multiplied output. A state of zero would stay zero for good, so the
// added constant gives seed 0 a usable start.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  std::uint64_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd, so the
  // result stays below 1.
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Range(double a, double b) { return a + (b - a) * Uniform(); }
};

// Mixes position and seed without stored state, so a pixel's grain does not depend on which rows
// were drawn before it.
inline std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Smooth value noise: a lattice of random values every `period` pixels,
// interpolated with a smoothstep.
struct Octave {
  int period = 1;
  double amplitude = 1;
  int gw = 0, gh = 0;
  std::vector<float> grid;
  // The minimum of 2 prevents a division by zero: a divisor of 400 gives period 0 for pictures
  // narrower than 400 pixels.
  Octave(int w, int h, int p, double amp, Rng& rng) : period(std::max(p, 2)), amplitude(amp) {
    // Leaves room for the node to the right of the last pixel. With w = 1001 and period 125, pixel
    // 1000 lies in cell 8 and reads nodes 8 and 9, the last of 10.
    gw = w / period + 2;
    gh = h / period + 2;
    grid.resize(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
    for (float& g : grid) g = static_cast<float>(rng.Range(-1, 1));
  }
};

inline double Smooth(double t) { return t * t * (3 - 2 * t); }

class Scene {
 public:
  Scene(int w, int h, std::uint32_t seed) : w_(w), h_(h), seed_(seed) {
    Rng rng(seed);
    // Periods are fractions of the width, so the scene scales with the picture: 1800 pixels give
    // 225, 75, 28, 11 and 4. The order of the random draws from here on is part of the picture; an
    // extra draw shifts all later values.
    const int divisors[] = {8, 24, 64, 160, 400};
    const double amps[] = {1.0, 0.5, 0.3, 0.2, 0.12};
    for (int i = 0; i < 5; ++i) octaves_.emplace_back(w, h, w / divisors[i], amps[i], rng);
    horizon_.resize(static_cast<std::size_t>(w));
    const double phase = rng.Range(0, 6.28), phase2 = rng.Range(0, 6.28);
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / w;
      horizon_[static_cast<std::size_t>(x)] =
          h * (0.42 + 0.05 * std::sin(6.0 * u + phase) + 0.025 * std::sin(17.0 * u + phase2));
    }
    sky_top_[0] = rng.Range(170, 215);
    sky_top_[1] = rng.Range(120, 150);
    sky_top_[2] = rng.Range(70, 100);
    ground_[0] = rng.Range(40, 80);
    ground_[1] = rng.Range(90, 130);
    ground_[2] = rng.Range(80, 130);
    const int count = 70;
    for (int i = 0; i < count; ++i) {
      Blob b;
      b.cx = rng.Range(-0.05, 1.05) * w;
      b.cy = rng.Range(0.3, 1.05) * h;
      b.rx = rng.Range(w / 60.0, w / 7.0);
      b.ry = b.rx * rng.Range(0.4, 1.6);
      for (double& c : b.colour) c = rng.Range(20, 235);
      blobs_.push_back(b);
    }
    // Nearer objects (lower in the picture) are drawn last.
    std::sort(blobs_.begin(), blobs_.end(), [](const Blob& a, const Blob& b) { return a.cy < b.cy; });
  }

  // One row of blue, green, red.
  void Row(int y, std::uint8_t* out) {
    noise_.assign(static_cast<std::size_t>(w_), 0.0);
    detail_.assign(static_cast<std::size_t>(w_), 0.0);
    for (std::size_t oi = 0; oi < octaves_.size(); ++oi) {
      const Octave& o = octaves_[oi];
      const int gy = y / o.period;
      const double ty = Smooth(static_cast<double>(y % o.period) / o.period);
      const float* r0 = &o.grid[static_cast<std::size_t>(gy) * static_cast<std::size_t>(o.gw)];
      const float* r1 = r0 + o.gw;
      // The three coarse octaves shape clouds, horizon and broad ground tones; the two fine ones
      // are summed apart so that they can be weighted separately.
      std::vector<double>& target = oi < 3 ? noise_ : detail_;
      for (int x = 0; x < w_; ++x) {
        const int gx = x / o.period;
        const double tx = Smooth(static_cast<double>(x % o.period) / o.period);
        const double a = r0[gx] + (r0[gx + 1] - r0[gx]) * tx;
        const double b = r1[gx] + (r1[gx + 1] - r1[gx]) * tx;
        target[static_cast<std::size_t>(x)] += o.amplitude * (a + (b - a) * ty);
      }
    }
    for (int x = 0; x < w_; ++x) {
      const double n = noise_[static_cast<std::size_t>(x)], d = detail_[static_cast<std::size_t>(x)];
      const double hz = horizon_[static_cast<std::size_t>(x)] + n * h_ * 0.03;
      double c[3];
      if (y < hz) {
        const double t = y / hz;
        // Only noise above a threshold becomes cloud: n = 0.5 with d = 0 adds (0.5 - 0.15) * 90 =
        // 31.5, while n = 0.1 adds nothing.
        const double cloud = std::max(0.0, n + 0.3 * d - 0.15) * 90.0;
        for (int k = 0; k < 3; ++k) c[k] = sky_top_[k] + (235 - sky_top_[k]) * t * t + cloud;
      } else {
        const double t = (y - hz) / (h_ - hz + 1);
        for (int k = 0; k < 3; ++k) c[k] = ground_[k] * (1.0 - 0.35 * t) + 45.0 * n + 70.0 * d;
      }
      for (int k = 0; k < 3; ++k) pixel_[static_cast<std::size_t>(x) * 3 + k] = c[k];
    }
    for (const Blob& b : blobs_) {
      const double dy = (y - b.cy) / b.ry;
      // Rows that miss the ellipse are skipped, which also keeps the square root's argument
      // positive.
      if (dy <= -1 || dy >= 1) continue;
      // Half the ellipse's width in this row: with rx = 100 and dy = 0.6 it is 80. An ellipse
      // wholly beside the picture ends with x0 > x1, and nothing is drawn.
      const double half = b.rx * std::sqrt(1 - dy * dy);
      const int x0 = std::max(0, static_cast<int>(std::ceil(b.cx - half)));
      const int x1 = std::min(w_ - 1, static_cast<int>(std::floor(b.cx + half)));
      for (int x = x0; x <= x1; ++x) {
        const double dx = (x - b.cx) / b.rx;
        // Light comes from the upper left: at dy = 0 the left edge gets 0.75, the centre 1.0 and
        // the right edge 0.45.
        const double shade = 0.6 + 0.4 * (1 - (dx * dx + dy * dy)) - 0.15 * dx - 0.1 * dy;
        const double tex = 18.0 * noise_[static_cast<std::size_t>(x)] + 55.0 * detail_[static_cast<std::size_t>(x)];
        for (int k = 0; k < 3; ++k) pixel_[static_cast<std::size_t>(x) * 3 + k] = b.colour[k] * shade + tex;
      }
    }
    // Fine texture (foliage, fabric, gravel) where the scene is not sky, and
    // sensor grain, mostly in luminance, everywhere.
    for (int x = 0; x < w_; ++x) {
      const std::uint32_t hsh = Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed_);
      // Blocks 3 pixels wide and 2 high share one value, and the shifted seed keeps this pattern
      // apart from the grain.
      const std::uint32_t fine = Hash(static_cast<std::uint32_t>(x / 3), static_cast<std::uint32_t>(y / 2), seed_ + 7);
      // Repeats the horizon test used for the background, so the part of an object that stands
      // above the horizon gets no fine texture.
      const bool sky = y < horizon_[static_cast<std::size_t>(x)] + noise_[static_cast<std::size_t>(x)] * h_ * 0.03;
      const double texture = sky ? 0.0 : (static_cast<double>(fine & 0xFF) / 255.0 - 0.5) * 34.0;
      const double luma = (static_cast<double>((hsh >> 24) & 0xFF) / 255.0 - 0.5) * 14.0;
      for (int k = 0; k < 3; ++k) {
        const double chroma = (static_cast<double>((hsh >> (8 * k)) & 0xFF) / 255.0 - 0.5) * 5.0;
        const double v = std::round(pixel_[static_cast<std::size_t>(x) * 3 + k] + texture + luma + chroma);
        // Clamping comes before the cast because converting an out-of-range double to a byte is
        // undefined.
        out[3 * x + k] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }

  // Sizes the buffer that Row writes by index; Row does not size it itself.
  void Prepare() { pixel_.resize(static_cast<std::size_t>(w_) * 3); }

 private:
  struct Blob {
    double cx, cy, rx, ry, colour[3];
  };
  int w_, h_;
  std::uint32_t seed_;
  std::vector<Octave> octaves_;
  std::vector<double> horizon_, noise_, detail_, pixel_;
  double sky_top_[3], ground_[3];
  std::vector<Blob> blobs_;
};

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

void Write(const std::string& path, int w, int h, std::uint32_t seed, bool progressive, bool gray, int quality) {
  // The picture is written under a temporary name and renamed when complete, so an interrupted run
  // leaves no partial file that Exists would accept.
  const std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot create %s\n", tmp.c_str());
    std::exit(1);
  }
  jpeg_error_mgr err;
  jpeg_compress_struct c;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // adjust the defaults and follow them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  Scene scene(w, h, seed);
  scene.Prepare();
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    scene.Row(y, row.data());
    if (gray) {
      for (int x = 0; x < w; ++x) {
        const int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
        // Converting in place works because index x never passes the 3 * x being read. The weights
        // add up to 256, so white stays 255: (65280 + 128) >> 8.
        row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((29 * b + 150 * g + 77 * r + 128) >> 8);
      }
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Closing flushes the last buffered bytes, so its result is checked before the rename.
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::printf("made %s (%dx%d%s%s)\n", path.c_str(), w, h, progressive ? ", progressive" : "", gray ? ", gray" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_inputs OUTDIR [--force]\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool force = argc > 2 && std::string(argv[2]) == "--force";
  ::mkdir(dir.c_str(), 0755);
  ::mkdir((dir + "/batch_2mp").c_str(), 0755);
  const std::string stamp = dir + "/RECIPE";
  {
    std::FILE* f = std::fopen(stamp.c_str(), "rb");
    char buf[64] = {0};
    // One byte of the zeroed buffer is left unread as the terminator. A missing, empty or
    // different stamp makes all pictures anew.
    if (!f || std::fread(buf, 1, sizeof buf - 1, f) == 0 || std::string(buf) != kRecipe) force = true;
    if (f) std::fclose(f);
  }
  struct Item {
    std::string name;
    int w, h;
    std::uint32_t seed;
    bool progressive, gray;
  };
  // Each base and prog pair shares size and seed, so the two differ in coding only. photo_2mp.jpg
  // likewise has the size and seed of the first batch photo.
  std::vector<Item> items = {
      {"photo_24mp_base.jpg", 6000, 4000, 1, false, false}, {"photo_24mp_prog.jpg", 6000, 4000, 1, true, false},
      {"photo_12mp_base.jpg", 4240, 2832, 2, false, false}, {"photo_12mp_prog.jpg", 4240, 2832, 2, true, false},
      {"photo_2mp.jpg", 1800, 1200, 1001, false, false},    {"gray_2mp.jpg", 1600, 1200, 3, false, true},
      {"odd_1001x667.jpg", 1001, 667, 4, false, false},
  };
  for (int i = 1; i <= 50; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "batch_2mp/photo_%03d.jpg", i);
    items.push_back({name, 1800, 1200, static_cast<std::uint32_t>(1000 + i), false, false});
  }
  for (const Item& it : items) {
    const std::string path = dir + "/" + it.name;
    if (!force && Exists(path)) continue;
    Write(path, it.w, it.h, it.seed, it.progressive, it.gray, 90);
  }
  // The stamp comes last: if Write ends the run after a recipe change, the old stamp remains and
  // the next run starts over.
  std::FILE* f = std::fopen(stamp.c_str(), "wb");
  if (f) {
    std::fputs(kRecipe, f);
    std::fclose(f);
  }
  return 0;
}
