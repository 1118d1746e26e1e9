#include "driver/peak_estimate.h"

#include <algorithm>
#include <limits>

#include "pixels/recipe.h"
#include "platform/file_head.h"

namespace plorix {
namespace {

// Header bytes looked at: the frame header stands before the first scan,
// after tables and application data that rarely pass 64 KiB, and hardly
// ever 1 MiB.
constexpr std::size_t kFirstLook = std::size_t{64} << 10;
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

// What every file costs besides its pictures: the decoder's and encoder's
// own tables and row buffers.
constexpr std::uint64_t kWorkingBytes = std::uint64_t{4} << 20;

int Word(const std::vector<std::uint8_t>& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

bool IsFrameMarker(int marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The operation's transform as imaging/ records it over pixels still to be
// decoded, asked whether its rows stream; what the recipe's reader then does.
bool StreamsWithoutFrame(const OperationInfo& operation) {
  Recipe recipe;
  switch (operation.work) {
    case OperationWork::ToBmp: break;
    case OperationWork::FlipHorizontal: recipe.Reflect(true); break;
    case OperationWork::FlipVertical: recipe.Reflect(false); break;
    case OperationWork::Downscale: recipe.Sample({}, {}); break;  // rows picked top down
    case OperationWork::Rotate:
      if (operation.parameter == 90 || operation.parameter == 270) recipe.Transpose();
      if (operation.parameter == 180) recipe.Reflect(false);  // and along the rows
      break;
  }
  return recipe.StreamsWithoutFrame();
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

bool ReadJpegFrameInfo(const std::vector<std::uint8_t>& head, JpegFrameInfo* info) {
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return false;
  std::size_t at = 2;
  bool haveFrame = false;
  bool progressive = false;
  int hMax = 1, vMax = 1;
  std::vector<std::pair<int, int>> sampling;
  while (at + 4 <= head.size()) {
    if (head[at] != 0xFF) return false;
    const int marker = head[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without length
      at += 2;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(Word(head, at + 2));
    if (length < 2) return false;
    const std::size_t body = at + 4;
    if (IsFrameMarker(marker)) {
      if (body + 6 > head.size()) return false;
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      info->height = Word(head, body + 1);
      info->width = Word(head, body + 3);
      info->components = head[body + 5];
      if (body + 6 + 3 * static_cast<std::size_t>(info->components) > head.size()) return false;
      sampling.clear();
      for (int c = 0; c < info->components; ++c) {
        const int factors = head[body + 6 + 3 * static_cast<std::size_t>(c) + 1];
        const int h = std::max(factors >> 4, 1), v = std::max(factors & 15, 1);
        sampling.emplace_back(h, v);
        hMax = std::max(hMax, h);
        vMax = std::max(vMax, v);
      }
      haveFrame = true;
    } else if (marker == 0xDA) {  // start of scan: the decoder decides here
      if (!haveFrame || body >= head.size()) return false;
      const int inScan = head[body];
      info->multipleScans = progressive || inScan < info->components;
      info->coefficientBlocks = 0;
      if (info->multipleScans) {
        const std::uint64_t mcuWide = (static_cast<std::uint64_t>(info->width) + 8 * hMax - 1) / (8 * hMax);
        const std::uint64_t mcuHigh = (static_cast<std::uint64_t>(info->height) + 8 * vMax - 1) / (8 * vMax);
        for (const auto& [h, v] : sampling)
          info->coefficientBlocks += mcuWide * static_cast<std::uint64_t>(h) * mcuHigh * static_cast<std::uint64_t>(v);
      }
      return info->width > 0 && info->height > 0 && info->components > 0;
    } else if (marker == 0xD9) {
      return false;
    }
    at += 2 + length;
  }
  return false;
}

std::size_t PlannedPeakBytes(const std::string& source, const OperationInfo& operation, bool upright) {
  std::uint64_t fileBytes = 0;
  std::vector<std::uint8_t> head;
  JpegFrameInfo ignored;
  // A first look, and a longer one when the frame header lies further in.
  if (ReadFileHead(source, kFirstLook, &head, &fileBytes) && fileBytes > kFirstLook &&
      !ReadJpegFrameInfo(head, &ignored)) {
    ReadFileHead(source, kHeadBytes, &head, &fileBytes);
  }

  std::uint64_t peak = SaturatingAdd(kWorkingBytes, fileBytes);
  JpegFrameInfo info;
  if (!ReadJpegFrameInfo(head, &info)) {
    peak = SaturatingAdd(peak, fileBytes);
  } else {
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
    // A picture turned upright first and one-component sources lay out the
    // picture whatever the operation.
    const bool streamed = !upright && info.components == 3 && StreamsWithoutFrame(operation);
    const std::uint64_t frame = streamed ? static_cast<std::uint64_t>(info.width) * 3 * 64 : pixels * 3;
    peak = SaturatingAdd(peak, frame);
    peak = SaturatingAdd(peak, info.coefficientBlocks * 128);  // 64 coefficients of 2 bytes
    // The encoded result, about as large as the source for a JPEG output.
    peak = SaturatingAdd(peak, operation.work == OperationWork::ToBmp ? 0 : fileBytes);
  }
  return static_cast<std::size_t>(std::min<std::uint64_t>(peak, std::numeric_limits<std::size_t>::max()));
}

}  // namespace plorix
