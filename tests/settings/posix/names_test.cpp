// Names as POSIX reads them: "\\" is a character of a name.
#include <gtest/gtest.h>

#include "settings/file_services.h"
#include "support/test_support.h"

namespace plorix {
namespace {

TEST(FreeFileName, ABackslashIsPartOfTheName) {
  test::TempDir dir;
  test::WriteFileText(dir / "back\\slash.x.jpg", "x");
  EXPECT_EQ(FreeFileName(dir / "back\\slash.x.jpg"), dir / "back\\slash.x-1.jpg");
}

}  // namespace
}  // namespace plorix
