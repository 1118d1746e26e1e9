#include "codec/bmp_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"
#include "runtime/exceptions.h"
#include "support/models/saved_files.h"

namespace plorix {
namespace {

using codectest::Get16;
using codectest::Get32;
using test::Bytes;

// A 24-bit bitmap whose pixel (x, y) is (x, y, 100 + x + y) as blue, green,
// red: every row and column tells where it came from.
TBitmap Numbered(int width, int height) {
  TBitmap b;
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(100 + x + y);
    }
  return b;
}

// An 8-bit bitmap with the 236-entry gray table the decoder gives; pixel
// (x, y) is index 10 * y + x.
TBitmap Gray(int width, int height) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(width, height);
  std::vector<TColorEntry> table(236);
  for (int i = 0; i < 236; ++i) {
    const auto v = static_cast<std::uint8_t>((i * 255 + 117) / 235);
    table[static_cast<std::size_t>(i)] = {v, v, v, 0};
  }
  b.SetPalette(table);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>(10 * y + x);
  return b;
}

TEST(BmpWriter, OneColourPixelIs58Bytes) {
  TBitmap b;
  b.SetSize(1, 1);
  b.ScanLine(0)[0] = 0x11;  // blue
  b.ScanLine(0)[1] = 0x22;
  b.ScanLine(0)[2] = 0x33;                                                            // red
  const Bytes expected = {'B',  'M',  58,   0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,         // file header
                          40,   0,    0,    0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0,  // size, W, H, planes, bits
                          0,    0,    0,    0, 4, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0,  // compression, image size, res
                          0,    0,    0,    0, 0, 0, 0, 0,                            // colours used, important
                          0x11, 0x22, 0x33, 0};
  EXPECT_EQ(EncodeBMP(b), expected);
}

TEST(BmpWriter, HeaderFieldByField) {
  struct Field {
    std::size_t offset;
    int size;
    std::uint32_t colour;
    std::uint32_t gray;
    const char* name;
  };
  // Colour 5 x 3 (rows of 16 bytes), gray 3 x 2 (rows of 4 bytes).
  const Field fields[] = {
      {2, 4, 54 + 16 * 3, 1086, "file size"},
      {6, 2, 0, 0, "reserved"},
      {8, 2, 0, 0, "reserved"},
      {10, 4, 54, 1078, "pixel offset"},
      {14, 4, 40, 40, "information header size"},
      {18, 4, 5, 3, "width"},
      {22, 4, 3, 2, "height, positive"},
      {26, 2, 1, 1, "planes"},
      {28, 2, 24, 8, "bits per pixel"},
      {30, 4, 0, 0, "compression"},
      {34, 4, 48, 8, "image size"},
      {38, 4, 0, 0, "horizontal resolution"},
      {42, 4, 0, 0, "vertical resolution"},
      {46, 4, 0, 256, "colours used"},
      {50, 4, 0, 0, "important colours"},
  };
  const Bytes colour = EncodeBMP(Numbered(5, 3));
  const Bytes gray = EncodeBMP(Gray(3, 2));
  ASSERT_EQ(colour.size(), 54u + 48u);
  ASSERT_EQ(gray.size(), 1086u);
  EXPECT_EQ(colour[0], 'B');
  EXPECT_EQ(colour[1], 'M');
  EXPECT_EQ(gray[0], 'B');
  EXPECT_EQ(gray[1], 'M');
  for (const Field& f : fields) {
    auto get = [&](const Bytes& b) { return f.size == 2 ? Get16(b, f.offset) : Get32(b, f.offset); };
    EXPECT_EQ(get(colour), f.colour) << f.name;
    EXPECT_EQ(get(gray), f.gray) << f.name;
  }
}

TEST(BmpWriter, ColourRowsBottomUpPaddedWithZeros) {
  for (int width : {4, 5, 1, 2, 3}) {
    SCOPED_TRACE(width);
    TBitmap b = Numbered(width, 3);
    // Whatever the bitmap's padding holds, the file's padding is zero.
    for (int y = 0; y < 3; ++y)
      for (std::size_t i = static_cast<std::size_t>(width) * 3; i < b.Stride(); ++i) b.ScanLine(y)[i] = 0xEE;
    const Bytes file = EncodeBMP(b);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (width == 4) {
      EXPECT_EQ(stride, 12u);
    }
    if (width == 5) {
      EXPECT_EQ(stride, 16u);
    }
    ASSERT_EQ(file.size(), 54 + 3 * stride);
    for (int stored = 0; stored < 3; ++stored) {
      const int imageRow = 2 - stored;  // the first stored row is the bottom row
      const std::uint8_t* row = &file[54 + static_cast<std::size_t>(stored) * stride];
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(row[3 * x + 0], x);
        EXPECT_EQ(row[3 * x + 1], imageRow);
        EXPECT_EQ(row[3 * x + 2], 100 + x + imageRow);
      }
      for (std::size_t i = static_cast<std::size_t>(width) * 3; i < stride; ++i) EXPECT_EQ(row[i], 0);
    }
  }
}

TEST(BmpWriter, GrayTableAndRows) {
  const TBitmap b = Gray(3, 2);
  const Bytes file = EncodeBMP(b);
  ASSERT_EQ(file.size(), 1086u);
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* e = &file[54 + 4 * i];
    if (i < 236) {
      const TColorEntry& c = b.Palette()[i];
      EXPECT_EQ(e[0], c.blue) << i;
      EXPECT_EQ(e[1], c.green) << i;
      EXPECT_EQ(e[2], c.red) << i;
      EXPECT_TRUE(e[0] == e[1] && e[1] == e[2]) << i;
    } else {
      EXPECT_EQ(Get32(file, 54 + 4 * i), 0u) << i;
    }
    EXPECT_EQ(e[3], 0) << i;
  }
  // Bottom row (indices 10, 11, 12) first, each row padded to 4 bytes.
  EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{10, 11, 12, 0, 0, 1, 2, 0}));
}

TEST(BmpWriter, SavedFileIsTheEncodedBytesAndReplacesALongerFile) {
  test::TempDir dir;
  const std::string path = dir / "out.bmp";
  test::WriteFileBytes(path, Bytes(3'000'000, 0x77));
  // Large enough for the rows to go out in several blocks.
  const TBitmap big = Numbered(1001, 700);
  EXPECT_TRUE(SaveBitmapToBMP(big, path));
  EXPECT_EQ(test::ReadFileBytes(path), EncodeBMP(big));
  const TBitmap gray = Gray(3, 2);
  EXPECT_TRUE(SaveBitmapToBMP(gray, path));
  EXPECT_EQ(test::ReadFileBytes(path), EncodeBMP(gray));
  EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"out.bmp"});
}

TEST(BmpWriter, CreateNewLeavesATakenNameAlone) {
  test::TempDir dir;
  test::WriteFileText(dir / "taken.bmp", "mine");
  EXPECT_FALSE(SaveBitmapToBMP(Numbered(2, 2), dir / "taken.bmp", OutputMode::CreateNew));
  EXPECT_EQ(test::ReadFileText(dir / "taken.bmp"), "mine");
  EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"taken.bmp"});
}

TEST(BmpWriter, TargetThatCannotBeCreated) {
  test::TempDir dir;
  const std::string path = dir / "no-such-folder/out.bmp";
  try {
    SaveBitmapToBMP(Numbered(2, 2), path);
    ADD_FAILURE() << "saved";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + path);
  }
}

#ifndef PLORIX_UNDER_ASAN
// The file size field has 32 bits. The bitmap's block is never touched, so
// its pages are never really taken.
TEST(BmpWriter, FileOver4GiBIsRefusedBeforeAnythingIsWritten) {
  test::TempDir dir;
  TBitmap huge;
  huge.SetSize(65500, 21858);  // 54 + 196500 * 21858 bytes > 4 GiB - 1
  EXPECT_THROW(SaveBitmapToBMP(huge, dir / "huge.bmp"), EWriteError);
  EXPECT_THROW(EncodeBMP(huge), EWriteError);
  EXPECT_TRUE(test::ListDir(dir.Path()).empty());
}
#endif

}  // namespace
}  // namespace plorix
