// The BMP output (imaging/jpg_to_bmp.h, BMPOutput) of whole files, made and
// named through the test models.
#include "support/models/saved_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

// memcpy reads from any offset without needing alignment and takes the bytes in the host's order.
// The caller must leave four bytes from `at`.
std::uint32_t Le32(const test::Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}
// The low byte comes first: bytes 24 and 0 give 24. The shift works in int, hence the cast back.
std::uint16_t Le16(const test::Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// GoogleTest builds a new fixture for each test, so every test has its own dir_ and can compare
// the whole folder listing.
class JPGToBMPTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(JPGToBMPTest, MissingSourceOrFolderGivesFalseAndNoFile) {
  EXPECT_FALSE(JPGToBMP(dir_ / "none.jpg", dir_ / "none.bmp"));
  // A directory with a .jpg name exists as a path but cannot be read as a file, and must be
  // refused like a missing one.
  ASSERT_TRUE(std::filesystem::create_directory(dir_ / "folder.jpg"));
  EXPECT_FALSE(JPGToBMP(dir_ / "folder.jpg", dir_ / "folder.bmp"));
  EXPECT_EQ(test::ListDir(dir_.Path()), (std::vector<std::string>{"folder.jpg"}));
}

TEST_F(JPGToBMPTest, ColourGivesTwentyFourBitsAndGrayEightWithPalette) {
  test::WriteFileBytes(dir_ / "c.jpg", test::EncodeJpeg(test::PhotoLike(5, 3)));
  test::WriteFileBytes(dir_ / "g.jpg", test::EncodeJpeg(test::GrayLike(3, 2)));
  ASSERT_TRUE(JPGToBMP(dir_ / "c.jpg", dir_ / "c.bmp"));
  ASSERT_TRUE(JPGToBMP(dir_ / "g.jpg", dir_ / "g.bmp"));
  const test::Bytes colour = test::ReadFileBytes(dir_ / "c.bmp");
  const test::Bytes gray = test::ReadFileBytes(dir_ / "g.bmp");
  EXPECT_EQ(Le16(colour, 28), 24);
  EXPECT_EQ(colour.size(), 54u + 3 * 16);  // rows of 15 bytes padded to 16
  EXPECT_EQ(Le16(gray, 28), 8);
  // 54 header bytes, a table of 256 entries of 4 bytes, and 2 rows of 3 bytes padded to 4: 54 +
  // 1024 + 8 = 1086. The pixels therefore start at 1078, the offset stored at byte 10.
  EXPECT_EQ(gray.size(), 1086u);
  EXPECT_EQ(Le32(gray, 10), 1078u);
}

TEST_F(JPGToBMPTest, NoJpegDataRaisesBeforeAnyBmpExists) {
  test::WriteFileText(dir_ / "fake.jpg", "this is not a JPEG file");
  // Unlike a missing source, a file that exists but cannot be decoded raises.
  EXPECT_THROW(JPGToBMP(dir_ / "fake.jpg", dir_ / "fake.bmp"), EJPEG);
  EXPECT_FALSE(test::Exists(dir_ / "fake.bmp"));
}

TEST_F(JPGToBMPTest, ExistingTargetIsReplacedWholeOrKeptUnderCreateNew) {
  test::WriteFileBytes(dir_ / "a.jpg", test::EncodeJpeg(test::PhotoLike(2, 2)));
  // Far longer than the 70-byte BMP that replaces it, so old bytes left behind the new ones would
  // show in the size.
  const std::string longer(5000, 'z');
  test::WriteFileText(dir_ / "a.bmp", longer);
  EXPECT_FALSE(JPGToBMP(dir_ / "a.jpg", dir_ / "a.bmp", OutputMode::CreateNew));
  EXPECT_EQ(test::ReadFileText(dir_ / "a.bmp"), longer);
  ASSERT_TRUE(JPGToBMP(dir_ / "a.jpg", dir_ / "a.bmp"));
  const test::Bytes bmp = test::ReadFileBytes(dir_ / "a.bmp");
  EXPECT_EQ(bmp.size(), 54u + 2 * 8);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(test::ListDir(dir_.Path()), (std::vector<std::string>{"a.bmp", "a.jpg"})) << "no leftovers";
}

// The output is finished before it gets a name, so a name taken meanwhile
// costs only a second commit: the source may even be gone by then.
TEST_F(JPGToBMPTest, FinishedOutputIsNamedLaterWithoutTheSource) {
  test::WriteFileBytes(dir_ / "a.jpg", test::EncodeJpeg(test::PhotoLike(37, 21)));
  // A direct conversion serves as the reference for the bytes committed later.
  ASSERT_TRUE(JPGToBMP(dir_ / "a.jpg", dir_ / "ref.bmp"));
  std::unique_ptr<AtomicFileWriter> output = JPGToBMPOutput(dir_ / "a.jpg", dir_ / "a.bmp");
  ASSERT_NE(output, nullptr);
  EXPECT_FALSE(test::Exists(dir_ / "a.bmp")) << "nothing is named before the commit";
  ASSERT_EQ(std::remove((dir_ / "a.jpg").c_str()), 0);
  test::WriteFileText(dir_ / "a.bmp", "taken meanwhile");
  // A refused commit must leave the writer usable and the other file intact, since the next line
  // commits the same output under a free name.
  EXPECT_FALSE(output->Commit(OutputMode::CreateNew, dir_ / "a.bmp"));
  ASSERT_TRUE(output->Commit(OutputMode::CreateNew, dir_ / "a-1.bmp"));
  EXPECT_EQ(test::ReadFileBytes(dir_ / "a-1.bmp"), test::ReadFileBytes(dir_ / "ref.bmp"));
  EXPECT_EQ(test::ReadFileText(dir_ / "a.bmp"), "taken meanwhile");
  EXPECT_EQ(test::ListDir(dir_.Path()), (std::vector<std::string>{"a-1.bmp", "a.bmp", "ref.bmp"}));
}

TEST_F(JPGToBMPTest, GoneSourceGivesNoOutputAtAll) {
  // A missing source is reported by a null writer, so callers must test the pointer before
  // committing.
  EXPECT_EQ(JPGToBMPOutput(dir_ / "none.jpg", dir_ / "none.bmp"), nullptr);
  EXPECT_TRUE(test::ListDir(dir_.Path()).empty());
}

}  // namespace
}  // namespace plorix
