// The names a batch gives its outputs, and the retries of a commit whose
// name was taken meanwhile.
#include "driver/output_names.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/exceptions.h"
#include "support/test_support.h"

namespace plorix {
namespace {

TEST(OutputNames, FirstFreeNameFormsNamesBesideTheSource) {
  test::TempDir photos;
  const std::string in = photos.Path() + "/";
  test::WriteFileText(photos / "a.jpg", "x");
  ASSERT_EQ(::mkdir((photos / "a~ROT_180.jpg").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((photos / "my.pics").c_str(), 0755), 0);
  struct Case {
    std::string source, op;
    bool add, overwrite;
    std::string output;
  };
  const Case cases[] = {
      {in + "a.jpg", "ROT_90", true, false, in + "a~ROT_90.jpg"},
      {in + "a.jpg", "TO_BMP", true, false, in + "a~TO_BMP.bmp"},
      {in + "a.b.JPG", "DIV_2", true, false, in + "a.b~DIV_2.JPG"},
      {in + "a", "FLIP_HORZ", true, false, in + "a~FLIP_HORZ"},
      {in + "a", "TO_BMP", true, false, in + "a~TO_BMP.bmp"},
      {in + "a.jpg", "TO_BMP", false, false, in + "a.bmp"},
      {in + "a.jpg", "ROT_90", false, false, in + "a-1.jpg"},  // the source itself is taken
      {in + "a.jpg", "ROT_90", false, true, in + "a.jpg"},
      {in + "my.pics/readme", "DIV_4", true, false, in + "my.pics/readme~DIV_4"},
      {in + "a.jpg", "ROT_180", true, false, in + "a~ROT_180.jpg"},  // a folder does not take a name
      {"a.jpg", "FLIP_VERT", true, false, "a~FLIP_VERT.jpg"},
      {in + "a.JPEG", "UPRIGHT", true, false, in + "a~UPRIGHT.JPEG"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FirstFreeName(WantedOutputName(c.source, *FindOperation(c.op), c.add), c.overwrite), c.output)
        << c.source << " " << c.op;
}

// A name taken between the choice and the commit moves the output on to the
// next free name; a name refused once and handed back again ends the batch
// instead of trying it for ever; overwriting replaces the name given.
TEST(OutputNames, SaveUnderFreeNameRetriesUnderTheNextFreeName) {
  test::TempDir dir;
  const std::string wanted = dir / "a.jpg";
  std::vector<std::string> tries;
  // A file appears under the first name just before the commit.
  const std::string given = SaveUnderFreeName(wanted, wanted, false, [&](const std::string& path, OutputMode mode) {
    EXPECT_EQ(mode, OutputMode::CreateNew);
    tries.push_back(path);
    if (tries.size() == 1) {
      test::WriteFileText(path, "someone else's");
      return false;
    }
    return true;
  });
  EXPECT_EQ(given, dir / "a-1.jpg");
  EXPECT_EQ(tries, (std::vector<std::string>{wanted, dir / "a-1.jpg"}));

  // A folder under the free name: refused, and the search hands it back.
  ASSERT_EQ(::mkdir((dir / "b.jpg").c_str(), 0755), 0);
  int attempts = 0;
  EXPECT_THROW(SaveUnderFreeName(dir / "b.jpg", dir / "b.jpg", false,
                                 [&](const std::string&, OutputMode) { return ++attempts > 5; }),
               EFCreateError);
  EXPECT_EQ(attempts, 1);

  tries.clear();
  EXPECT_EQ(SaveUnderFreeName(wanted, wanted, true,
                              [&](const std::string& path, OutputMode mode) {
                                EXPECT_EQ(mode, OutputMode::Replace);
                                tries.push_back(path);
                                return true;
                              }),
            wanted);
  EXPECT_EQ(tries.size(), 1u);
}

}  // namespace
}  // namespace plorix
