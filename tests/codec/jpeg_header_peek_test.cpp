// The frame header figures the admission of files plans with, read from a
// file's first bytes without the library, and the header's segments: one
// walk, with the library's rules for what stands between markers.
#include "codec/jpeg_markers.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace plorix {
namespace {

TEST(HeadWalk, FrameHeaderGivesSizeAndScanKind) {
  struct Case {
    const char* name;
    test::Bytes bytes;
    int width, height, components;
    bool multipleScans;
  };
  test::JpegOptions progressive;
  progressive.progressive = true;
  const Case cases[] = {
      {"baseline colour", test::EncodeJpeg(test::PhotoLike(37, 21)), 37, 21, 3, false},
      {"progressive colour", test::EncodeJpeg(test::PhotoLike(40, 26), progressive), 40, 26, 3, true},
      {"baseline gray", test::EncodeJpeg(test::GrayLike(29, 19)), 29, 19, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JpegHead head = ReadJpegHead(c.bytes);
    ASSERT_TRUE(head.frame);
    const JpegFrameInfo& info = *head.frame;
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.multipleScans, c.multipleScans);
    // 4:2:0 in 16x16 MCUs: four luma blocks and one of each chroma per MCU.
    if (c.multipleScans) {
      EXPECT_EQ(info.coefficientBlocks, 3u * 2u * 6u);
    }
  }
  EXPECT_FALSE(ReadJpegHead(test::Bytes{'n', 'o', 't'}).frame);
  test::Bytes cut = test::EncodeJpeg(test::PhotoLike(37, 21));
  cut.resize(20);
  EXPECT_FALSE(ReadJpegHead(cut).frame);
}

// One walk gives the frame and the segments: a frame the library would
// refuse leaves the head without one, yet the segments after it are found.
TEST(HeadWalk, ABrokenFrameStopsNoSegment) {
  const test::Bytes good = test::EncodeJpeg(test::PhotoLike(37, 21));
  const test::Bytes shortFrame = {0xFF, 0xC0, 0x00, 0x07, 8, 0, 21, 0, 37};  // no component count
  const test::Bytes comment = {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'};
  test::Bytes file(good.begin(), good.begin() + 2);
  file.insert(file.end(), shortFrame.begin(), shortFrame.end());
  file.insert(file.end(), comment.begin(), comment.end());
  file.insert(file.end(), good.begin() + 2, good.end());
  std::vector<std::uint8_t> codes;
  const JpegHead head = ReadJpegHead(file, [&](const JpegSegmentView& s) { codes.push_back(s.code); });
  EXPECT_TRUE(head.complete);
  EXPECT_FALSE(head.frame);
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{0xFE, 0xE0}));  // the comment, then the JFIF header
  EXPECT_TRUE(ReadJpegHead(good).frame);
}

// Between markers the library passes over stray bytes (with a warning), a
// stuffed zero and extra fill bytes, and so does every walk of a header:
// the segments after them are found, the frame is read, and the stream's
// end is where the decode stops.
TEST(HeaderWalk, WhatTheLibrarySkipsBetweenMarkersIsSkipped) {
  const test::Bytes good = test::EncodeJpeg(test::PhotoLike(37, 21));
  const test::Bytes comment = {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
  const test::Bytes exif = {0xFF, 0xE1, 0x00, 0x04, 'x', 'y'};
  struct Case {
    const char* between;
    test::Bytes bytes;
  };
  const Case cases[] = {{"nothing", {}},
                        {"stray bytes", {0x00, 0x12, 0x34}},
                        {"a stuffed zero", {0xFF, 0x00}},
                        {"fill bytes", {0xFF, 0xFF}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    test::Bytes file(good.begin(), good.begin() + 2);
    file.insert(file.end(), comment.begin(), comment.end());
    file.insert(file.end(), c.bytes.begin(), c.bytes.end());
    file.insert(file.end(), exif.begin(), exif.end());
    file.insert(file.end(), c.bytes.begin(), c.bytes.end());
    file.insert(file.end(), good.begin() + 2, good.end());
    std::vector<JpegSegmentView> segments;
    const JpegHead head = ReadJpegHead(file, [&](const JpegSegmentView& s) { segments.push_back(s); });
    EXPECT_TRUE(head.complete);
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[0].code, 0xFE);
    EXPECT_EQ(segments[1].code, 0xE1);
    EXPECT_EQ(segments[1].payload.size(), 2u);
    ASSERT_TRUE(head.frame);
    EXPECT_EQ(head.frame->width, 37);
    JpegStreamEnd end;
    const ContentEnd found = end.Look(file);
    EXPECT_EQ(found.kind, ContentEnd::Kind::At);
    EXPECT_EQ(found.length, file.size());
    EXPECT_EQ(end.Scans(), 1);
  }
}

}  // namespace
}  // namespace plorix
