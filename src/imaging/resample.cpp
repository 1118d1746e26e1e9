#include "imaging/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

#include "codec/jpeg_image.h"
#include "imaging/transform.h"
#include "pixels/bitmap.h"
#include "pixels/rows.h"

namespace plorix {
namespace {

// The side of the box that holds the picture is the box's; the other is
// `side * held / by`, rounded half up, at least 1.
std::int64_t Proportional(std::int64_t side, std::int64_t held, std::int64_t by) {
  return std::max<std::int64_t>(1, (2 * side * held + by) / (2 * by));
}

double Lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The weights of every output pixel of one side: pixel i takes `count[i]`
// source pixels from `first[i]`, weighted by weights[i * stride ...].
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;
  int stride = 1;

  int Last(int i) const { return first[static_cast<std::size_t>(i)] + count[static_cast<std::size_t>(i)] - 1; }
  const float* Of(int i) const {
    return weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
  }
};

Taps MakeTaps(int from, int to) {
  const double scale = static_cast<double>(from) / to;
  const double widen = std::max(1.0, scale);
  const double support = 3.0 * widen;
  Taps taps;
  taps.stride = static_cast<int>(std::ceil(2.0 * support)) + 1;
  taps.first.resize(static_cast<std::size_t>(to));
  taps.count.resize(static_cast<std::size_t>(to));
  taps.weights.assign(static_cast<std::size_t>(to) * static_cast<std::size_t>(taps.stride), 0.0F);
  std::vector<double> w(static_cast<std::size_t>(taps.stride));
  for (int i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    // Strictly nearer than the support: the kernel is zero at its edge.
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
    const int hi = std::min(from - 1, static_cast<int>(std::ceil(centre + support)) - 1);
    double sum = 0.0;
    int n = 0;
    for (int j = lo; j <= hi && n < taps.stride; ++j, ++n) {
      w[static_cast<std::size_t>(n)] = Lanczos3((j - centre) / widen);
      sum += w[static_cast<std::size_t>(n)];
    }
    taps.first[static_cast<std::size_t>(i)] = lo;
    taps.count[static_cast<std::size_t>(i)] = n;
    float* out = taps.weights.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(taps.stride);
    for (int k = 0; k < n; ++k) out[k] = static_cast<float>(w[static_cast<std::size_t>(k)] / sum);
  }
  return taps;
}

// sRGB values to light and back, as tables: the way back is fine enough
// (16384 steps) that the darkest values, where the curve is steepest, are
// still within a fifth of a level.
constexpr int kLightSteps = 16383;

const std::array<float, 256>& ToLight() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      t[static_cast<std::size_t>(v)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

const std::vector<std::uint8_t>& FromLight() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(kLightSteps + 1);
    for (int i = 0; i <= kLightSteps; ++i) {
      const double l = static_cast<double>(i) / kLightSteps;
      const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
      t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
    }
    return t;
  }();
  return table;
}

// One source row, three bytes a pixel, filtered across into `out`.
void Across(const float* in, const Taps& taps, int width, float* out) {
  for (int x = 0; x < width; ++x) {
    const float* w = taps.Of(x);
    const float* p = in + static_cast<std::size_t>(taps.first[static_cast<std::size_t>(x)]) * 3;
    const int n = taps.count[static_cast<std::size_t>(x)];
    float b = 0.0F, g = 0.0F, r = 0.0F;
    for (int t = 0; t < n; ++t, p += 3) {
      b += w[t] * p[0];
      g += w[t] * p[1];
      r += w[t] * p[2];
    }
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out += 3;
  }
}

}  // namespace

PictureSize FitWithin(PictureSize size, const FitBox& box) {
  if (size.width <= box.width && size.height <= box.height) return size;
  // Held by the width where the box is the narrower of the two for this
  // picture: box.width / width <= box.height / height.
  if (box.width * size.height <= box.height * size.width)
    return {box.width, std::min<std::int64_t>(box.height, Proportional(size.height, box.width, size.width))};
  return {std::min<std::int64_t>(box.width, Proportional(size.width, box.height, size.height)), box.height};
}

std::int64_t EighthsSide(std::int64_t side, int eighths) { return (side * eighths + 7) / 8; }

int FitDecodeEighths(PictureSize stored, PictureSize target) {
  for (int m = 1; m < 8; ++m)
    if (EighthsSide(stored.width, m) >= 2 * target.width && EighthsSide(stored.height, m) >= 2 * target.height)
      return m;
  return 8;
}

FitDecode PlanFitDecode(PictureSize stored, PictureSize target, const PictureTurn& upright) {
  FitDecode plan;
  // Resampled as stored and turned afterwards: the filter is the same
  // either way round, and the decode's rows then stream.
  plan.target = upright.Transposes() ? PictureSize{target.height, target.width} : target;
  plan.eighths = FitDecodeEighths(stored, plan.target);
  plan.decoded = {EighthsSide(stored.width, plan.eighths), EighthsSide(stored.height, plan.eighths)};
  return plan;
}

TBitmap ResampleBitmap(const TBitmap& source, int width, int height, bool linear) {
  const int sw = source.Width();
  const int sh = source.Height();
  const Taps across = MakeTaps(sw, width);
  const Taps down = MakeTaps(sh, height);
  // Down first, then across: the sum down is a plain multiply-add over whole
  // rows, which the compiler vectorises, and it leaves the kernel across,
  // which does not vectorise, only the output's rows to filter. The source
  // rows that output rows still need are held in light: never more than the
  // longest kernel down.
  const int ring = std::max(1, *std::max_element(down.count.begin(), down.count.end()));
  const std::size_t inValues = static_cast<std::size_t>(sw) * 3;
  const std::size_t outValues = static_cast<std::size_t>(width) * 3;
  std::vector<float> held(static_cast<std::size_t>(ring) * inValues);
  std::vector<float> column(inValues);
  std::vector<float> row(outValues);
  const std::array<float, 256>& toLight = ToLight();
  const std::vector<std::uint8_t>& fromLight = FromLight();

  TBitmap out;
  out.SetPixelFormat(TPixelFormat::pf24bit);
  out.SetSize(width, height);
  TBitmapRows rows(source);
  int next = 0;  // the next output row
  for (int r = 0; r < sh;) {
    const int count = std::min(TBitmapRows::kBandRows, rows.RowsLeft());
    const std::uint8_t* const* band = rows.Next(count);
    for (int k = 0; k < count; ++k, ++r) {
      const std::uint8_t* in = band[k];
      float* kept = held.data() + static_cast<std::size_t>(r % ring) * inValues;
      if (linear) {
        for (std::size_t i = 0; i < inValues; ++i) kept[i] = toLight[in[i]];
      } else {
        for (std::size_t i = 0; i < inValues; ++i) kept[i] = in[i];
      }
      for (; next < height && down.Last(next) <= r; ++next) {
        const float* w = down.Of(next);
        std::fill(column.begin(), column.end(), 0.0F);
        for (int t = 0; t < down.count[static_cast<std::size_t>(next)]; ++t) {
          const int from = down.first[static_cast<std::size_t>(next)] + t;
          const float* h = held.data() + static_cast<std::size_t>(from % ring) * inValues;
          const float weight = w[t];
          for (std::size_t i = 0; i < inValues; ++i) column[i] += weight * h[i];
        }
        Across(column.data(), across, width, row.data());
        std::uint8_t* target = out.ScanLine(next);
        if (linear) {
          for (std::size_t i = 0; i < outValues; ++i) {
            const float step = std::clamp(row[i], 0.0F, 1.0F) * static_cast<float>(kLightSteps) + 0.5F;
            target[i] = fromLight[static_cast<std::size_t>(step)];
          }
        } else {
          for (std::size_t i = 0; i < outValues; ++i)
            target[i] = static_cast<std::uint8_t>(std::clamp(row[i], 0.0F, 255.0F) + 0.5F);
        }
      }
    }
  }
  return out;
}

void FitPicture(const PictureTurn& upright, PictureSize target, TJPEGImage& image) {
  const FitDecode plan = PlanFitDecode({image.Width(), image.Height()}, target, upright);
  image.SetDecodeTurn(PictureTurn());
  image.SetDecodeScale({8, static_cast<int>(plan.decoded.width), static_cast<int>(plan.decoded.height), plan.eighths});
  TBitmap decoded;
  image.AssignTo(decoded);
  // A grayscale decode is brought to colour, as every turn of one is.
  decoded.SetPixelFormat(TPixelFormat::pf24bit);
  TBitmap out = ResampleBitmap(decoded, static_cast<int>(plan.target.width), static_cast<int>(plan.target.height),
                               kResampleInLinearLight);
  decoded = TBitmap();
  if (!upright.Identity()) TurnPicture(upright, out);
  image.Assign(std::move(out));
}

}  // namespace plorix
