#include "codec/jpeg_image.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "codec/jpeg_decode.h"
#include "codec/jpeg_encode.h"
#include "os/memory.h"
#include "os/read_file.h"
#include "runtime/exceptions.h"

namespace plorix {
namespace {

// What the object holds; exactly one at a time.
struct Nothing {};  // as created: no bytes, no bitmap
struct Stored {     // loaded: a file's bytes and the facts of its header
  std::shared_ptr<StoredJpeg> jpeg;
};
struct Taken {  // a bitmap given to it, encoded only as it is saved
  TBitmap bitmap;
};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

struct TJPEGImage::State {
  std::variant<Nothing, Stored, Taken> holds;
  int quality = 90;
  bool progressive = false;          // set by every load of a non-empty file
  FramePool* pool = nullptr;         // not owned
  HelperThreads* helpers = nullptr;  // not owned
  PictureTurn decodeTurn;
  DecodeScale decodeScale;
  std::shared_ptr<JpegWarnings> warnings;  // of the last load's bytes
  int scans = 0;                           // met by the last load's walk

  void Load(std::shared_ptr<StoredJpeg> jpeg, int scansMet) {
    warnings = jpeg->Warnings();
    scans = scansMet;
    holds = Stored{jpeg};  // held even when the header fails
    decodeTurn = PictureTurn();
    decodeScale = DecodeScale();
    jpeg->ParseHeader();
    if (jpeg->Header()) progressive = jpeg->Header()->multipleScans;
  }
};

TJPEGImage::TJPEGImage() : state_(std::make_unique<State>()) {}
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::SetFramePool(FramePool* pool) noexcept { state_->pool = pool; }
void TJPEGImage::SetHelperThreads(HelperThreads* helpers) noexcept { state_->helpers = helpers; }
void TJPEGImage::SetCompressionQuality(int quality) { state_->quality = quality; }
bool TJPEGImage::ProgressiveEncoding() const noexcept { return state_->progressive; }

void TJPEGImage::LoadFromFile(const std::string& path) {
  FileContent file;
  // The file is held up to where a decode stops reading it: what follows its
  // end-of-image marker (a camera's trailer, a video, gigabytes of nothing)
  // is never read. A stream larger than the memory left (or one that never
  // ends, a file that keeps growing) ends here, before its bytes are laid out.
  JpegStreamEnd streamEnd;
  const auto end = [&streamEnd](std::span<const std::uint8_t> read) { return streamEnd.Look(read); };
  switch (ReadWholeFile(path, file, MemoryBudget::Read().Bytes(), end)) {
    case ReadOutcome::Ok: break;
    case ReadOutcome::Missing:
    case ReadOutcome::CannotOpen: throw EFOpenError("Cannot open file " + path);
    case ReadOutcome::ReadFailed: throw EInOutError("Stream read error");
  }
  state_->Load(std::make_shared<StoredJpeg>(std::move(file)), streamEnd.Scans());
}

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes) {
  const int scans = JpegScanCount(bytes);
  state_->Load(std::make_shared<StoredJpeg>(std::move(bytes)), scans);
}

int TJPEGImage::StoredScans() const noexcept { return state_->scans; }

std::span<const std::uint8_t> TJPEGImage::StoredBytes() const noexcept {
  if (const Stored* st = std::get_if<Stored>(&state_->holds)) return {st->jpeg->data(), st->jpeg->size()};
  return {};
}

int TJPEGImage::Width() const noexcept {
  return std::visit(Overloaded{
                        [](const Nothing&) { return 0; },
                        [](const Stored& s) { return s.jpeg->Header() ? s.jpeg->Header()->width : 0; },
                        [](const Taken& t) { return t.bitmap.Width(); },
                    },
                    state_->holds);
}

int TJPEGImage::Height() const noexcept {
  return std::visit(Overloaded{
                        [](const Nothing&) { return 0; },
                        [](const Stored& s) { return s.jpeg->Header() ? s.jpeg->Header()->height : 0; },
                        [](const Taken& t) { return t.bitmap.Height(); },
                    },
                    state_->holds);
}

void TJPEGImage::SetDecodeTurn(const PictureTurn& turn) noexcept { state_->decodeTurn = turn; }
void TJPEGImage::SetDecodeScale(const DecodeScale& scale) noexcept { state_->decodeScale = scale; }

void TJPEGImage::AssignTo(TBitmap& target) {
  std::visit(Overloaded{
                 // Never loaded: decoding no bytes fails as an empty file does.
                 [&](const Nothing&) { DecodeJpeg(std::make_shared<const StoredJpeg>(), target, state_->pool); },
                 // Decoding goes straight into the target: the object keeps its
                 // bytes and would decode them again to the same pixels, so
                 // holding a second copy of the picture here would only cost
                 // memory.
                 [&](const Stored& s) {
                   DecodeJpeg(s.jpeg, target, state_->pool, state_->decodeScale);
                   TurnBitmap(target, state_->decodeTurn);
                 },
                 [&](const Taken& t) { target.Assign(t.bitmap); },
             },
             state_->holds);
}

void TJPEGImage::Assign(TBitmap&& source) {
  TBitmap taken;
  taken.Assign(std::move(source));
  state_->holds = Taken{std::move(taken)};
}

void TJPEGImage::SaveTo(AtomicFileWriter& writer, std::span<const JpegMarker> markers) {
  State& s = *state_;
  std::visit(Overloaded{
                 [&](const Nothing&) {},  // nothing to encode: an empty file
                 [&](const Stored& st) {
                   if (!st.jpeg->empty()) writer.Write(st.jpeg->data(), st.jpeg->size());
                 },
                 [&](const Taken& t) {
                   if (!t.bitmap.Empty()) EncodeJpeg(t.bitmap, s.quality, s.progressive, writer, s.helpers, markers);
                 },
             },
             s.holds);
}

std::vector<int> TJPEGImage::DecodeWarnings() const { return WarningCodes(state_->warnings.get()); }

}  // namespace plorix
