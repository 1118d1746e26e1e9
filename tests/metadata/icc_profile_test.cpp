// A colour profile is carried only onto an output whose colour space it
// describes: a CMYK source's profile never reaches its RGB output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "metadata/keep_metadata.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A profile's header of 128 bytes and an empty tag table, with `space` as
// its data colour space, in `chunks` APP2 segments listed in `order`.
std::vector<JpegMarker> Profile(const std::string& space, const std::vector<int>& order) {
  Bytes profile(132, 0);
  profile[3] = 132;
  profile[8] = 4;
  const std::string fields = "mntr" + space + "XYZ ";
  std::copy(fields.begin(), fields.end(), profile.begin() + 12);
  const std::string magic = "acsp";
  std::copy(magic.begin(), magic.end(), profile.begin() + 36);
  const auto chunks = order.size();
  const std::size_t piece = (profile.size() + chunks - 1) / chunks;
  std::vector<JpegMarker> out;
  for (const int number : order) {
    const std::string name("ICC_PROFILE\0", 12);
    Bytes payload(name.begin(), name.end());
    payload.push_back(static_cast<std::uint8_t>(number));
    payload.push_back(static_cast<std::uint8_t>(chunks));
    const std::size_t from = static_cast<std::size_t>(number - 1) * piece;
    const std::size_t to = std::min(profile.size(), from + piece);
    payload.insert(payload.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                   profile.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back({0xE2, payload});
  }
  return out;
}

JpegMarker Comment() { return {0xFE, Bytes{'h', 'i'}}; }

TEST(IccProfile, OnlyAProfileOfTheOutputsColourSpaceIsCarried) {
  struct Case {
    const char* what;
    std::vector<JpegMarker> profile;
    int components;
    std::string note;  // "" when the profile is carried
  };
  std::vector<JpegMarker> cut = Profile("RGB ", {1});
  cut[0].payload.resize(14 + 18);
  std::vector<JpegMarker> noFirst = Profile("RGB ", {1, 2});
  noFirst[0].payload[12] = 3;
  std::vector<JpegMarker> odd = Profile(std::string("\x1b[2J", 4), {1});
  const Case cases[] = {
      {"RGB on a colour output", Profile("RGB ", {1, 2, 3}), 3, ""},
      {"GRAY on a gray output", Profile("GRAY", {1}), 1, ""},
      {"CMYK, its header in a chunk listed later", Profile("CMYK", {2, 1, 3}), 3,
       "the colour profile (ICC) is for CMYK data, the output is RGB; removed"},
      {"GRAY on a colour output", Profile("GRAY", {1}), 3,
       "the colour profile (ICC) is for GRAY data, the output is RGB; removed"},
      {"RGB on a gray output", Profile("RGB ", {1}), 1,
       "the colour profile (ICC) is for RGB data, the output is GRAY; removed"},
      {"Lab", Profile("Lab ", {1, 2}), 3, "the colour profile (ICC) is for Lab data, the output is RGB; removed"},
      {"a colour space of control bytes", odd, 3,
       "the colour profile (ICC) is for data of an unnamed colour space, the output is RGB; removed"},
      {"a header cut short", cut, 3, "the colour profile (ICC) has no readable header; removed"},
      {"no chunk numbered 1", noFirst, 3, "the colour profile (ICC) has no readable header; removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<JpegMarker> segments{Comment()};
    segments.insert(segments.end(), c.profile.begin(), c.profile.end());
    segments.push_back(Comment());
    OutputFacts facts{Transform(), false, 10, 10, 70};
    facts.components = c.components;
    FileNotes said;
    EditForOutput(segments, facts, "a.jpg", said);
    const std::vector<std::string> notes = std::move(said).Lines();
    if (c.note.empty()) {
      EXPECT_EQ(notes, std::vector<std::string>{});
      ASSERT_EQ(segments.size(), c.profile.size() + 2);
      for (std::size_t i = 0; i < c.profile.size(); ++i) EXPECT_EQ(segments[i + 1].payload, c.profile[i].payload);
    } else {
      EXPECT_EQ(notes, std::vector<std::string>{"plorix: a.jpg: " + c.note});
      ASSERT_EQ(segments.size(), 2u) << "every chunk removed, the rest kept";
      EXPECT_EQ(segments[0].code, 0xFE);
      EXPECT_EQ(segments[1].code, 0xFE);
    }
  }
}

// The APP2 segments of a JPEG file, ahead of its first scan.
std::vector<Bytes> App2Segments(const Bytes& jpeg) {
  std::vector<Bytes> found;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (jpeg[at + 1] == 0xE2)
      found.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
  }
  return found;
}

// The segments put right after the SOI marker.
Bytes WithSegments(const Bytes& jpeg, const std::vector<JpegMarker>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const JpegMarker& s : segments) {
    const std::size_t length = s.payload.size() + 2;
    out.insert(out.end(), {0xFF, s.code, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// End to end: a CMYK file (four components, as libjpeg stores the inks) with
// its CMYK profile, beside a colour file with an RGB one.
TEST(IccProfile, ACmykSourcesProfileIsDroppedFromItsOutputWithALine) {
  test::Image inks{24, 16, 4, {}};
  for (int i = 0; i < inks.width * inks.height; ++i)
    inks.pixels.insert(inks.pixels.end(), {static_cast<std::uint8_t>(i * 7), 0, 255, static_cast<std::uint8_t>(i)});
  const std::vector<JpegMarker> cmykProfile = Profile("CMYK", {1, 2});
  const std::vector<JpegMarker> rgbProfile = Profile("RGB ", {1});
  test::Program program;
  test::TempDir dir;
  test::WriteFileBytes(dir / "cmyk.jpg", WithSegments(test::EncodeJpeg(inks), cmykProfile));
  test::WriteFileBytes(dir / "rgb.jpg", WithSegments(test::EncodeJpeg(test::PhotoLike(24, 16)), rgbProfile));
  for (const std::string keys : {"", "YesKeepMetadata=1\n"}) {
    SCOPED_TRACE(keys);
    test::WriteFileText(program.SettingsPath(), "[SAVE]\nYesAddOperToFileName=1\n" + keys);
    const auto r = program.Run({"flip_horz", "*.jpg"}, dir.Path());
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    const Bytes cmykOut = test::ReadFileBytes(dir / "cmyk~FLIP_HORZ.jpg");
    const Bytes rgbOut = test::ReadFileBytes(dir / "rgb~FLIP_HORZ.jpg");
    EXPECT_EQ(App2Segments(cmykOut), std::vector<Bytes>{});
    if (keys.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(App2Segments(rgbOut), std::vector<Bytes>{});
    } else {
      EXPECT_EQ(r.err, "plorix: cmyk.jpg: the colour profile (ICC) is for CMYK data, the output is RGB; removed\n");
      EXPECT_EQ(App2Segments(rgbOut), std::vector<Bytes>{rgbProfile[0].payload});
    }
    ASSERT_EQ(std::remove((dir / "cmyk~FLIP_HORZ.jpg").c_str()), 0);
    ASSERT_EQ(std::remove((dir / "rgb~FLIP_HORZ.jpg").c_str()), 0);
  }
}

}  // namespace
}  // namespace plorix
