#include "codec/jpeg_image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "codec/bmp_writer.h"
#include "codec/jpeg_encode.h"
#include "codec/jpeg_errors.h"
#include "codec_test_util.h"
#include "runtime/exceptions.h"
#include "support/decoded.h"
#include "support/models/saved_files.h"

namespace plorix {
namespace {

using codectest::AfterHeaders;
using codectest::Cjpeg;
using codectest::Djpeg;
using test::Bytes;

using test::DecodedBitmap;

// ---- decoding ---------------------------------------------------------------

TEST(JpegDecode, ColourPixelsAreDjpegs) {
  struct Case {
    const char* what;
    test::Image image;
    const char* options;
  };
  const Case cases[] = {
      {"baseline 4:2:0", test::PhotoLike(61, 37), "-quality 90"},
      {"progressive", test::PhotoLike(61, 37, 2), "-quality 75 -progressive"},
      {"arithmetic coded", test::PhotoLike(61, 37, 3), "-arithmetic"},
      {"4:4:4", test::PhotoLike(30, 17, 4), "-sample 1x1"},
      {"4:2:2", test::PhotoLike(33, 20, 5), "-sample 2x1"},
      {"RGB coded", test::PhotoLike(20, 9, 6), "-rgb"},
      {"restart markers", test::PhotoLike(40, 40, 7), "-restart 1"},
      {"one pixel wide", test::PhotoLike(1, 19, 8), "-quality 80"},
      {"one row high", test::PhotoLike(23, 1, 9), "-quality 80"},
      {"one pixel", test::PhotoLike(1, 1, 10), "-quality 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes jpeg = Cjpeg(c.image, c.options);
    ASSERT_FALSE(jpeg.empty());
    const TBitmap b = DecodedBitmap(jpeg);
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(b.Width(), c.image.width);
    ASSERT_EQ(b.Height(), c.image.height);
    // djpeg writes bottom-up 24-bit BMP files too: the pixel blocks match
    // byte for byte.
    EXPECT_EQ(AfterHeaders(EncodeBMP(b)), AfterHeaders(Djpeg(jpeg, "-bmp")));
  }
}

TEST(JpegDecode, BlueIsByteZeroRedIsByteTwo) {
  test::Image red{16, 16, 3, {}};
  for (int i = 0; i < 16 * 16; ++i) red.pixels.insert(red.pixels.end(), {0, 0, 255});
  const TBitmap b = DecodedBitmap(test::EncodeJpeg(red, {.quality = 95}));
  const std::uint8_t* p = b.ScanLine(8) + 3 * 8;
  EXPECT_LE(p[0], 3);
  EXPECT_LE(p[1], 3);
  EXPECT_GE(p[2], 250);
}

TEST(JpegDecode, GrayIsQuantizedLikeDjpegTo236Levels) {
  test::Image ramp{256, 12, 1, {}};
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 256; ++x) ramp.pixels.push_back(static_cast<std::uint8_t>(x));
  for (const test::Image& img : {test::GrayLike(61, 37), ramp, test::GrayLike(1, 9)}) {
    SCOPED_TRACE(img.width);
    const Bytes jpeg = Cjpeg(img, "-quality 95");
    const TBitmap b = DecodedBitmap(jpeg);
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(b.Palette().size(), 236u);
    for (const TColorEntry& c : b.Palette()) {
      EXPECT_TRUE(c.blue == c.green && c.green == c.red && c.reserved == 0);
    }
    EXPECT_EQ(b.Palette().front().red, 0);
    EXPECT_EQ(b.Palette().back().red, 255);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) ASSERT_LE(b.ScanLine(y)[x], 235);
    // Colour table and indices as djpeg's.
    EXPECT_EQ(AfterHeaders(EncodeBMP(b)), AfterHeaders(Djpeg(jpeg, "-colors 236 -bmp")));
  }
}

// Four-component files come out as blue, green, red. Expected values are
// computed from the library's own CMYK output.
Bytes EncodeCmyk(int width, int height, bool adobe, bool ycck, bool progressive = false) {
  test::Image inks{width, height, 4, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      inks.pixels.insert(inks.pixels.end(),
                         {static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                          static_cast<std::uint8_t>((x + y) * 4), static_cast<std::uint8_t>(x < width / 2 ? 0 : 90)});
  test::JpegOptions options;
  options.quality = 75;  // libjpeg's default
  options.progressive = progressive;
  options.ycck = ycck;
  options.adobeMarker = adobe;
  return test::EncodeJpeg(inks, options);
}

TEST(JpegDecode, CmykAndYcckBecomeBlueGreenRed) {
  struct Case {
    bool adobe;
    bool ycck;
  };
  for (const Case& c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.adobe ? "Adobe " : "plain ") + (c.ycck ? "YCCK" : "CMYK"));
    const Bytes jpeg = EncodeCmyk(37, 21, c.adobe, c.ycck);
    const Bytes cmyk = test::DecodeJpeg(jpeg, 4).pixels;
    const TBitmap b = DecodedBitmap(jpeg);
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(b.Width(), 37);
    ASSERT_EQ(b.Height(), 21);
    auto light = [&](int ink, int black) {
      if (!c.adobe) ink = 255 - ink, black = 255 - black;
      return static_cast<int>(std::lround(ink * black / 255.0));
    };
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x) {
        const std::uint8_t* k = &cmyk[(static_cast<std::size_t>(y) * 37 + x) * 4];
        const std::uint8_t* p = b.ScanLine(y) + 3 * x;
        ASSERT_EQ(p[2], light(k[0], k[3])) << x << "," << y;
        ASSERT_EQ(p[1], light(k[1], k[3])) << x << "," << y;
        ASSERT_EQ(p[0], light(k[2], k[3])) << x << "," << y;
      }
  }
}

TEST(JpegDecode, NoInkIsWhitePaper) {
  // Without an Adobe marker, zero ink; with one, values are stored inverted.
  const Bytes plain = EncodeCmyk(16, 16, false, false);
  const TBitmap b = DecodedBitmap(plain);
  const std::uint8_t* p = b.ScanLine(0);  // x = 0: C = 0, K = 0, M = 0, Y = 0
  EXPECT_GE(p[0], 250);
  EXPECT_GE(p[1], 250);
  EXPECT_GE(p[2], 250);
}

TEST(JpegDecode, FileCutShortStillDecodesToFullSizeLikeDjpeg) {
  test::TempDir dir;
  const test::Image img = test::PhotoLike(256, 192);
  for (const char* options : {"-quality 90", "-progressive"}) {
    SCOPED_TRACE(options);
    Bytes jpeg = Cjpeg(img, options);
    jpeg.resize(jpeg.size() / 2);
    test::WriteFileBytes(dir / "half.jpg", jpeg);
    TJPEGImage image;
    image.LoadFromFile(dir / "half.jpg");
    TBitmap b;
    image.AssignTo(b);
    EXPECT_EQ(b.Width(), 256);
    EXPECT_EQ(b.Height(), 192);
    EXPECT_EQ(AfterHeaders(EncodeBMP(b)), AfterHeaders(Djpeg(jpeg, "-bmp")));
  }
}

TEST(JpegDecode, DamagedEntropyDataStillDecodes) {
  Bytes jpeg = Cjpeg(test::PhotoLike(64, 48), "-quality 90");
  const std::size_t sos = codectest::FindMarker(jpeg, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  for (std::size_t i = sos + 40; i < jpeg.size() - 10; i += 97) jpeg[i] = static_cast<std::uint8_t>(jpeg[i] ^ 0x5A);
  TBitmap b;
  ASSERT_NO_THROW(b = DecodedBitmap(jpeg));
  EXPECT_EQ(b.Width(), 64);
  EXPECT_EQ(AfterHeaders(EncodeBMP(b)), AfterHeaders(Djpeg(jpeg, "-bmp")));
}

TEST(JpegDecode, TargetIsIndependentOfTheObject) {
  TJPEGImage image;
  image.LoadFromBytes(Cjpeg(test::PhotoLike(20, 10), "-quality 90"));
  TBitmap first, second;
  image.AssignTo(first);
  const Bytes before = EncodeBMP(first);
  first.ScanLine(3)[5] ^= 0xFF;
  image.AssignTo(second);
  EXPECT_EQ(EncodeBMP(second), before);
}

// ---- errors -------------------------------------------------------------------

TEST(JpegErrors, BadHeadersFailAtLoadWithTheirNumbers) {
  const Bytes good = Cjpeg(test::PhotoLike(16, 16), "-quality 90");
  const std::size_t sof = codectest::FindFrame(good);
  ASSERT_NE(sof, std::string::npos);

  Bytes tablesOnly(good.begin(), good.begin() + static_cast<long>(sof));
  tablesOnly.insert(tablesOnly.end(), {0xFF, 0xD9});
  Bytes twelveBit = good;
  twelveBit[sof + 4] = 12;
  Bytes lossless = good;
  lossless[sof + 1] = 0xC3;
  Bytes unknownMarker = good;
  unknownMarker.insert(unknownMarker.begin() + 2, {0xFF, 0x02});

  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  const Case cases[] = {
      {"not a JPEG file", Bytes{'B', 'M', 0, 0, 1, 2, 3}, "JPEG error #52"},
      {"tables only", tablesOnly, "JPEG error #50"},
      {"12-bit samples", twelveBit, "JPEG error #13"},
      {"lossless frame", lossless, "JPEG error #59"},
      {"unknown marker", unknownMarker, "JPEG error #67"},
      {"65501 wide", codectest::WithSize(good, 65501, 16), "JPEG error #40"},
      {"65501 high", codectest::WithSize(good, 16, 65501), "JPEG error #40"},
  };
  for (const Case& c : cases) {
    TJPEGImage image;
    EXPECT_EQ(test::MessageOf<EJPEG>([&] { image.LoadFromBytes(c.bytes); }), c.message) << c.what;
  }
}

TEST(JpegErrors, LargestSizeLoads) {
  const Bytes good = Cjpeg(test::PhotoLike(16, 16), "-quality 90");
  TJPEGImage image;
  EXPECT_NO_THROW(image.LoadFromBytes(codectest::WithSize(good, 65500, 65500)));
}

TEST(JpegErrors, EmptyFileLoadsAndFailsAtDecodeKeepingTheProgressiveFlag) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "empty.jpg", {});
  TJPEGImage image;
  image.LoadFromBytes(Cjpeg(test::PhotoLike(16, 16), "-progressive"));
  ASSERT_TRUE(image.ProgressiveEncoding());
  ASSERT_NO_THROW(image.LoadFromFile(dir / "empty.jpg"));
  EXPECT_TRUE(image.ProgressiveEncoding());
  TBitmap b;
  EXPECT_EQ(test::MessageOf<EJPEG>([&] { image.AssignTo(b); }), "JPEG error #41");

  TJPEGImage neverLoaded;
  EXPECT_EQ(test::MessageOf<EJPEG>([&] { neverLoaded.AssignTo(b); }), "JPEG error #41");
}

// Every kind of file the decoder sets up apart (colour decoded as it is
// read, gray quantized, four components converted) stops past 500 scans with
// a code of our own and decodes up to it.
TEST(JpegErrors, MoreThan500ScansAreRefusedInEveryDecode) {
  test::JpegOptions progressive;
  progressive.progressive = true;
  struct Case {
    const char* what;
    Bytes jpeg;
  };
  const Case cases[] = {
      {"colour", test::EncodeJpeg(test::PhotoLike(9, 7), progressive)},
      {"gray", test::EncodeJpeg(test::GrayLike(9, 7), progressive)},
      {"CMYK", EncodeCmyk(9, 7, true, false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(test::ScanCount(c.jpeg), 1);
    for (const int scans : {500, 501}) {
      TJPEGImage image;
      const std::string error = test::MessageOf<EJPEG>([&] {
        image.LoadFromBytes(test::WithScanCount(c.jpeg, scans));
        TBitmap b;
        image.AssignTo(b);
        b.LayOut();  // pixels still to be decoded are decoded here
      });
      EXPECT_EQ(error, scans <= 500 ? "(nothing raised)" : "JPEG error #" + std::to_string(kJpegErrorTooManyScans))
          << scans;
    }
  }
  EXPECT_EQ(kJpegErrorTooManyScans, 1000);  // the number the manual and the README list
}

TEST(JpegErrors, UnopenableSourceIsEFOpenError) {
  test::TempDir dir;
  ::mkdir((dir / "folder.jpg").c_str(), 0755);
  for (const std::string& path : {dir / "missing.jpg", dir / "folder.jpg"}) {
    TJPEGImage image;
    try {
      image.LoadFromFile(path);
      ADD_FAILURE() << path << " loaded";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file " + path);
    }
  }
}

#ifndef PLORIX_UNDER_ASAN
// A header may claim far more pixels than the machine holds: the decode must
// end in EOutOfMemory, not in the kernel killing the process. The address
// space limit makes the check independent of this machine's memory.
void DecodeUnderLimit(const Bytes& jpeg, rlim_t limit) {
  rlimit r{limit, limit};
  ::setrlimit(RLIMIT_AS, &r);
  try {
    DecodedBitmap(jpeg);
  } catch (const EOutOfMemory&) {
    std::_Exit(7);
  } catch (...) {
    std::_Exit(8);
  }
  std::_Exit(9);
}

TEST(JpegMemoryDeathTest, HugeClaimsRaiseOutOfMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes baseline = Cjpeg(test::PhotoLike(16, 16), "-quality 90");
  EXPECT_EXIT(DecodeUnderLimit(codectest::WithSize(baseline, 65500, 65500), rlim_t{4} << 30),
              ::testing::ExitedWithCode(7), "");
  // 20000 x 20000: the bitmap alone (1.2 GB) would fit under 2 GB, but a
  // progressive decode holds the coefficients of the whole image as well.
  const Bytes progressive = Cjpeg(test::PhotoLike(16, 16), "-progressive");
  EXPECT_EXIT(DecodeUnderLimit(codectest::WithSize(progressive, 20000, 20000), rlim_t{2} << 30),
              ::testing::ExitedWithCode(7), "");
}
#endif

// ---- encoding -------------------------------------------------------------------

TEST(JpegEncode, BytesAreCjpegBaselines) {
  struct Case {
    test::Image image;
    int quality;
  };
  const Case cases[] = {
      {test::PhotoLike(61, 37), 5},   {test::PhotoLike(61, 37), 50}, {test::PhotoLike(61, 37), 70},
      {test::PhotoLike(61, 37), 100}, {test::PhotoLike(1, 19), 70},  {test::PhotoLike(23, 1), 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height) + " q" +
                 std::to_string(c.quality));
    TJPEGImage image;
    image.SetCompressionQuality(c.quality);
    image.Assign(codectest::ToBitmap(c.image));
    EXPECT_TRUE(image.StoredBytes().empty()) << "a taken bitmap holds no stored bytes";
    EXPECT_EQ(SavedBytes(image), Cjpeg(c.image, "-baseline -quality " + std::to_string(c.quality)));
    EXPECT_FALSE(test::IsProgressive(SavedBytes(image)));
  }
}

TEST(JpegEncode, InitialQualityIs90) {
  const test::Image img = test::PhotoLike(24, 24);
  TJPEGImage image;
  image.Assign(codectest::ToBitmap(img));
  EXPECT_EQ(SavedBytes(image), Cjpeg(img, "-baseline -quality 90"));
}

TEST(JpegEncode, GrayBitmapIsEncodedAsItsColours) {
  TJPEGImage image;
  image.SetCompressionQuality(70);
  image.LoadFromBytes(Cjpeg(test::GrayLike(45, 30), "-quality 90"));
  TBitmap b;
  image.AssignTo(b);
  ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  const test::Image colours = codectest::ToImage(b);
  codectest::AssignCopy(image, b);
  const Bytes out = SavedBytes(image);
  EXPECT_EQ(out, Cjpeg(colours, "-baseline -quality 70"));
  const std::size_t sof = codectest::FindFrame(out);
  ASSERT_NE(sof, std::string::npos);
  EXPECT_EQ(out[sof + 9], 3) << "three components";
  EXPECT_EQ(out[sof + 11], 0x22) << "Y sampled 2x2";
}

// The quantization table `index` of a JPEG, in file (zigzag) order.
std::vector<int> QuantTable(const Bytes& jpeg, int index) {
  for (std::size_t i = 2; i + 3 < jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;) {
    const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xDB) {
      for (std::size_t t = i + 4; t < i + 2 + length; t += 65) {
        if ((jpeg[t] & 0x0F) == index)
          return std::vector<int>(jpeg.begin() + static_cast<long>(t) + 1, jpeg.begin() + static_cast<long>(t) + 65);
      }
    }
    i += 2 + length;
  }
  return {};
}

TEST(JpegEncode, QualityScalesTheStandardTables) {
  static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  static const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static const int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                       24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  struct Case {
    int quality;
    int (*entry)(int standard);
  };
  const Case cases[] = {
      {100, [](int) { return 1; }},
      {50, [](int s) { return s; }},
      {5, [](int s) { return std::min(s * 10, 255); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    TJPEGImage image;
    image.SetCompressionQuality(c.quality);
    image.Assign(codectest::ToBitmap(test::PhotoLike(16, 16)));
    const Bytes jpeg = SavedBytes(image);
    const std::vector<int> luma = QuantTable(jpeg, 0);
    const std::vector<int> chroma = QuantTable(jpeg, 1);
    ASSERT_EQ(luma.size(), 64u);
    ASSERT_EQ(chroma.size(), 64u);
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(luma[k], c.entry(kLuminance[kZigzag[k]])) << k;
      EXPECT_EQ(chroma[k], c.entry(kChrominance[kZigzag[k]])) << k;
    }
  }
}

TEST(JpegEncode, EncodedFileHeaders) {
  TJPEGImage image;
  image.Assign(codectest::ToBitmap(test::PhotoLike(16, 16)));
  const Bytes jpeg = SavedBytes(image);
  const std::size_t app0 = codectest::FindMarker(jpeg, 0xE0);
  ASSERT_EQ(app0, 2u);
  const Bytes jfif(jpeg.begin() + 6, jpeg.begin() + 18);
  EXPECT_EQ(jfif, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1})) << "JFIF 1.01, no unit, 1 x 1";
  EXPECT_EQ(codectest::FindMarker(jpeg, 0xEE), std::string::npos) << "no Adobe segment";
}

// ---- the progressive flag through one object --------------------------------------

// Load, decode, take the bitmap back and encode, as the transforms do.
Bytes RoundTrip(TJPEGImage& image, const Bytes& source, test::Image* pixels = nullptr) {
  image.LoadFromBytes(source);
  TBitmap b;
  image.AssignTo(b);
  if (pixels) *pixels = codectest::ToImage(b);
  image.Assign(std::move(b));
  return SavedBytes(image);
}

TEST(JpegEncode, ProgressiveFlagFollowsEachLoad) {
  test::TempDir dir;
  test::WriteFileText(dir / "separate.scans", "0;\n1;\n2;\n");
  const test::Image img = test::PhotoLike(50, 30);
  struct Case {
    const char* what;
    std::string options;
    bool multiScan;
  };
  const Case cases[] = {
      {"progressive", "-progressive", true},
      {"baseline", "-quality 90", false},
      {"separate sequential scans", "-scans '" + (dir / "separate.scans") + "'", true},
      {"baseline again", "-quality 80", false},
  };
  TJPEGImage image;  // one object for all, as in a batch run
  image.SetCompressionQuality(70);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes source = Cjpeg(img, c.options);
    ASSERT_FALSE(source.empty());
    test::Image decoded;
    const Bytes out = RoundTrip(image, source, &decoded);
    EXPECT_EQ(image.ProgressiveEncoding(), c.multiScan);
    EXPECT_EQ(test::IsProgressive(out), c.multiScan);
    EXPECT_EQ(out, Cjpeg(decoded, std::string("-baseline -quality 70") + (c.multiScan ? " -progressive" : "")));
  }
}

TEST(JpegEncode, TakingABitmapKeepsTheFlagAndCopiesTheSource) {
  TJPEGImage image;
  image.LoadFromBytes(Cjpeg(test::PhotoLike(16, 16), "-progressive"));
  const test::Image img = test::PhotoLike(24, 8);
  TBitmap b = codectest::ToBitmap(img);
  codectest::AssignCopy(image, b);
  b.ScanLine(0)[0] ^= 0xFF;  // later changes of the source do not reach the object
  EXPECT_TRUE(image.ProgressiveEncoding());
  EXPECT_EQ(SavedBytes(image), Cjpeg(img, "-baseline -quality 90 -progressive"));
}

// ---- saving ---------------------------------------------------------------------------

TEST(JpegSave, WritesTheEncodedBytesReplacingAnExistingFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "out.jpg", Bytes(100000, 0xAB));
  TJPEGImage image;
  image.Assign(codectest::ToBitmap(test::PhotoLike(30, 20)));
  EXPECT_TRUE(SaveToFile(image, dir / "out.jpg"));
  EXPECT_EQ(test::ReadFileBytes(dir / "out.jpg"), SavedBytes(image));
  EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"out.jpg"});
}

TEST(JpegSave, LoadedBytesAreWrittenUnchanged) {
  test::TempDir dir;
  const Bytes source = Cjpeg(test::PhotoLike(30, 20), "-quality 33 -optimize");
  TJPEGImage image;
  image.LoadFromBytes(source);
  TBitmap b;
  image.AssignTo(b);  // decoding alone does not replace the stored bytes
  ASSERT_TRUE(SaveToFile(image, dir / "copy.jpg"));
  EXPECT_EQ(test::ReadFileBytes(dir / "copy.jpg"), source);
}

TEST(JpegSave, CreateNewRefusesATakenName) {
  test::TempDir dir;
  test::WriteFileText(dir / "taken.jpg", "mine");
  TJPEGImage image;
  image.Assign(codectest::ToBitmap(test::PhotoLike(8, 8)));
  EXPECT_FALSE(SaveToFile(image, dir / "taken.jpg", OutputMode::CreateNew));
  EXPECT_EQ(test::ReadFileText(dir / "taken.jpg"), "mine");
  EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"taken.jpg"});
}

TEST(JpegSave, FailedEncodeLeavesNoFileAndTheOldOneWhole) {
  test::TempDir dir;
  test::WriteFileText(dir / "existing.jpg", "old photo");
  TBitmap tooWide;
  tooWide.SetSize(65501, 1);
  for (const std::string& name : {std::string("new.jpg"), std::string("existing.jpg")}) {
    TJPEGImage image;
    codectest::AssignCopy(image, tooWide);
    EXPECT_EQ(test::MessageOf<EJPEG>([&] { SaveToFile(image, dir / name); }), "JPEG error #40") << name;
  }
  EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"existing.jpg"});
  EXPECT_EQ(test::ReadFileText(dir / "existing.jpg"), "old photo");
}

// Saving streams the encoder's output into the unnamed file a buffer at a
// time: the file holds exactly the bytes an encode into memory gives, over
// many buffers, and has no name until it is committed.
TEST(JpegSave, StreamedFileIsTheEncodingInMemory) {
  test::TempDir dir;
  TJPEGImage source;
  source.LoadFromBytes(Cjpeg(test::PhotoLike(1800, 1200), "-quality 95"));
  TBitmap pixels;
  source.AssignTo(pixels);  // pixels still to be decoded, as in a batch
  pixels.Reflect(true);
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive);
    TJPEGImage streamed;
    if (progressive) streamed.LoadFromBytes(Cjpeg(test::PhotoLike(8, 8), "-progressive"));
    codectest::AssignCopy(streamed, pixels);
    ASSERT_EQ(streamed.ProgressiveEncoding(), progressive);
    AtomicFileWriter writer(dir / "out.jpg");
    streamed.SaveTo(writer, {});
    EXPECT_TRUE(test::ListDir(dir.Path()).empty());
    ASSERT_TRUE(writer.Commit(OutputMode::CreateNew, dir / "named.jpg"));
    const Bytes expected = EncodeJpegToMemory(pixels, 90, progressive);
    ASSERT_GT(expected.size(), 2u * 65536) << "the file spans several buffers";
    EXPECT_EQ(test::ReadFileBytes(dir / "named.jpg"), expected);
    ASSERT_EQ(std::remove((dir / "named.jpg").c_str()), 0);
  }
}

// A file size limit stands in for a full disk. The failed write leaves the
// library by its own error path; what reaches the caller is the writer's
// error, not a JPEG error.
int StreamOverTheSizeLimit(const std::string& target) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{16384, 16384};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  TJPEGImage image;
  image.Assign(codectest::ToBitmap(test::PhotoLike(400, 300)));
  try {
    AtomicFileWriter writer(target);
    image.SaveTo(writer, {});
  } catch (const EWriteError& e) {
    return e.Message() == "Stream write error" ? 0 : 2;
  } catch (...) {
    return 3;
  }
  return 4;
}

TEST(JpegSaveDeathTest, ShortWriteWhileEncodingIsTheWritersError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  EXPECT_EXIT(std::exit(StreamOverTheSizeLimit(dir / "big.jpg")), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(test::ListDir(dir.Path()).empty());
}

// ---- where a file's stream ends -----------------------------------------------

namespace streamend {

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ContentEnd FedInPieces(const Bytes& file) {
  JpegStreamEnd end;
  ContentEnd seen;
  for (std::size_t n = 1;; n += 7) {
    seen = end.Look(std::span<const std::uint8_t>(file).first(std::min(n, file.size())));
    if (seen.kind != ContentEnd::Kind::NotYet || n >= file.size()) return seen;
  }
}

Bytes Decoded(TJPEGImage& image, std::vector<int>* warnings) {
  TBitmap b;
  image.AssignTo(b);
  Bytes bmp = EncodeBMP(b);
  *warnings = image.DecodeWarnings();
  return bmp;
}

}  // namespace streamend

// A file is held up to where a decode stops reading it, the end marker of
// its last scan: what follows is never read, and what is held decodes to
// the very pixels and warnings of the whole file. The walk must not stop at
// an end marker a decode never meets (inside a segment) nor pass one it
// meets (inside damaged entropy-coded data).
TEST(JpegStreamEnd, FileHeldUpToTheEndMarkerOfItsLastScan) {
  using streamend::Concat;
  const test::Image img = test::PhotoLike(96, 64);
  const Bytes baseline = Cjpeg(img, "-quality 90");
  ASSERT_FALSE(baseline.empty());
  // An EXIF-like segment holding a whole small JPEG, its end marker too.
  const Bytes small = Cjpeg(test::PhotoLike(16, 16), "-quality 50");
  Bytes app = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app = Concat(app, small);
  app[2] = static_cast<std::uint8_t>((app.size() - 2) >> 8);
  app[3] = static_cast<std::uint8_t>((app.size() - 2) & 0xFF);
  Bytes thumbnail(baseline.begin(), baseline.begin() + 2);
  thumbnail = Concat(Concat(thumbnail, app), Bytes(baseline.begin() + 2, baseline.end()));
  // Garbage between the scan and its end marker, stuffed bytes and fill
  // bytes among it.
  Bytes garbage(baseline.begin(), baseline.end() - 2);
  garbage = Concat(garbage, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF, 0xFF, 0xD9});
  // An end marker written over the middle of the entropy-coded data.
  Bytes damaged = baseline;
  const std::size_t sos = codectest::FindMarker(damaged, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  const std::size_t cut = (sos + damaged.size()) / 2;
  damaged[cut] = 0xFF;
  damaged[cut + 1] = 0xD9;
  // A second picture and gigabytes of nothing, in miniature, after the end.
  const Bytes trailer = Concat(Concat(small, {0xFF, 0xD9, 0x00, 0xFF}), Bytes(200000, 0));

  struct Case {
    const char* name;
    Bytes stream;
    std::size_t end;
  };
  const Case cases[] = {
      {"baseline", baseline, baseline.size()},
      {"progressive", Cjpeg(img, "-progressive"), 0},
      {"progressive, arithmetic coding", Cjpeg(img, "-progressive -arithmetic"), 0},
      {"restart markers", Cjpeg(img, "-restart 1"), 0},
      {"grayscale, progressive", Cjpeg(test::GrayLike(80, 48), "-grayscale -progressive"), 0},
      {"thumbnail in a segment", thumbnail, thumbnail.size()},
      {"garbage before the end marker", garbage, garbage.size()},
      {"end marker inside the scan", damaged, cut + 2},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.stream.empty());
    const std::size_t end = c.end == 0 ? c.stream.size() : c.end;
    const Bytes file = Concat(c.stream, trailer);
    JpegStreamEnd whole;
    const ContentEnd seen = whole.Look(file);
    EXPECT_EQ(seen.kind, ContentEnd::Kind::At);
    EXPECT_EQ(seen.length, end);
    const ContentEnd pieces = streamend::FedInPieces(file);
    EXPECT_EQ(pieces.kind, ContentEnd::Kind::At);
    EXPECT_EQ(pieces.length, end);

    test::WriteFileBytes(dir / "t.jpg", file);
    TJPEGImage loaded;
    loaded.LoadFromFile(dir / "t.jpg");
    EXPECT_EQ(loaded.StoredBytes().size(), end);
    TJPEGImage all;
    all.LoadFromBytes(file);
    std::vector<int> loadedWarnings, allWarnings;
    EXPECT_EQ(streamend::Decoded(loaded, &loadedWarnings), streamend::Decoded(all, &allWarnings));
    EXPECT_EQ(loadedWarnings, allWarnings);
  }
}

// The library reads a frame header's first fields and a quantization table
// whole before it checks them against the segment's length: with a length
// too short for them it reads on past an end marker that follows, into what
// the file holds after it, and fails by what it found there. The bytes held
// reach that far, so the failure is the whole file's.
TEST(JpegStreamEnd, SegmentTooShortForWhatTheLibraryReads) {
  const Bytes trailer(1000, 0);
  const Bytes heads[] = {
      {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xD9},        // a frame header of no fields
      {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x10, 0xFF, 0xD9},  // a 16-bit table of no entries
  };
  test::TempDir dir;
  for (const Bytes& head : heads) {
    Bytes file = head;
    file.insert(file.end(), trailer.begin(), trailer.end());
    test::WriteFileBytes(dir / "t.jpg", file);
    std::string fromFile, fromBytes;
    TJPEGImage loaded;
    try {
      loaded.LoadFromFile(dir / "t.jpg");
    } catch (const EJPEG& e) {
      fromFile = e.Message();
    }
    TJPEGImage all;
    try {
      all.LoadFromBytes(file);
    } catch (const EJPEG& e) {
      fromBytes = e.Message();
    }
    EXPECT_FALSE(fromBytes.empty());
    EXPECT_EQ(fromFile, fromBytes);
    // The segment ends before the end marker; a 16-bit table is 128 bytes.
    EXPECT_GE(loaded.StoredBytes().size(), head.size() - 2 + 128);
  }
}

// Where the walk cannot know the end, the whole file is held: a stream cut
// short before its end marker, and bytes that are no JPEG stream at all.
TEST(JpegStreamEnd, WithoutAnEndTheWholeFileIsHeld) {
  const Bytes jpeg = Cjpeg(test::PhotoLike(64, 48), "-quality 90");
  const Bytes cutShort(jpeg.begin(), jpeg.end() - 40);
  const Bytes notJpeg = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xD9, 0, 0};
  JpegStreamEnd cut;
  EXPECT_EQ(cut.Look(cutShort).kind, ContentEnd::Kind::NotYet);
  JpegStreamEnd other;
  EXPECT_EQ(other.Look(notJpeg).kind, ContentEnd::Kind::FileEnd);
  test::TempDir dir;
  for (const Bytes* file : {&cutShort, &notJpeg}) {
    test::WriteFileBytes(dir / "t.jpg", *file);
    TJPEGImage image;
    try {
      image.LoadFromFile(dir / "t.jpg");
    } catch (const EJPEG&) {
      // the header of the bytes that are no JPEG
    }
    EXPECT_EQ(image.StoredBytes().size(), file->size());
  }
}

}  // namespace
}  // namespace plorix
