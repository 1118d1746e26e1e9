// A colour profile is carried only onto an output whose colour space it
// describes: a CMYK source's profile never reaches its RGB output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "metadata/keep_metadata.h"
#include "metadata_fixtures.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using metadatatest::Facts;
using metadatatest::Packet;
using metadatatest::Profile;
using metadatatest::XmpPayload;

using Bytes = std::vector<std::uint8_t>;

// Passes a colour profile, set between two comment segments, through EditForOutput and checks
// which segments remain and what the notes say. The output's component count, 1 for GRAY or 3 for
// RGB, is matched against the colour space named in the profile's header. A match keeps every
// chunk without a word; a mismatch or an unreadable header removes them all.
JpegMarker Comment() { return {0xFE, Bytes{'h', 'i'}}; }

TEST(IccProfile, OnlyAProfileOfTheOutputsColourSpaceIsCarried) {
  struct Case {
    const char* what;
    std::vector<JpegMarker> profile;
    int components;
    std::string note;  // "" when the profile is carried
  };
  std::vector<JpegMarker> cut = Profile("RGB ", {1});
  // The profile data starts after 14 bytes of identifier, chunk number and chunk count. Its colour
  // space field takes bytes 16 to 19, so 18 bytes end halfway through it.
  cut[0].payload.resize(14 + 18);
  std::vector<JpegMarker> noFirst = Profile("RGB ", {1, 2});
  // Byte 12 is the chunk number. The chunks now say 3 and 2, so none is the first, which holds the
  // header.
  noFirst[0].payload[12] = 3;
  // The signature starts with an escape byte, so the expected note calls the space unnamed instead
  // of repeating it.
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
    OutputFacts facts = Facts(Transform(), false, 10, 10);
    facts.components = c.components;
    FileNotes said;
    EditForOutput(segments, facts, "a.jpg", said);
    const std::vector<std::string> notes = std::move(said).Lines();
    if (c.note.empty()) {
      EXPECT_EQ(notes, std::vector<std::string>{});
      ASSERT_EQ(segments.size(), c.profile.size() + 2);
      // The offset of one skips the leading comment; the chunks must keep their order and bytes.
      for (std::size_t i = 0; i < c.profile.size(); ++i) EXPECT_EQ(segments[i + 1].payload, c.profile[i].payload);
    } else {
      // One note covers the whole profile, even for the CMYK case with its three chunks.
      EXPECT_EQ(notes, std::vector<std::string>{"plorix: a.jpg: " + c.note});
      ASSERT_EQ(segments.size(), 2u) << "every chunk removed, the rest kept";
      EXPECT_EQ(segments[0].code, 0xFE);
      EXPECT_EQ(segments[1].code, 0xFE);
    }
  }
}

}  // namespace
}  // namespace plorix
