// Windows's own profile services as an oracle for the shared settings writer:
// starting from a tidy file (one in the normal form the services leave), the
// writes of a start give the same bytes through WritePrivateProfileStringA as
// through our writer. Untidy files differ on purpose: the services (Wine's at
// least) rewrite the whole file, ours changes only the keys written.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "driver/operations.h"
#include "settings/settings_file.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

using Entry = std::tuple<std::string, std::string, std::string>;  // section, key, value

// Every key line of a tidy file, in order.
std::vector<Entry> Entries(const std::string& text) {
  std::vector<Entry> entries;
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    if (!line.empty() && line.front() == '[') {
      section = line.substr(1, line.size() - 2);
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      entries.emplace_back(section, line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return entries;
}

TEST(ProfileServicesOracle, TidyFilesComeOutAsTheServicesLeaveThem) {
  const std::vector<std::string> starts = {
      "",  // no file at all
      "[JPG]\r\nCompressionQuality=90\r\n",
      "[SAVE]\r\nYesAddOperToFileName=0\r\nYesOverwrite=1\r\n[MINE]\r\nmy=own\r\n",
      "[OPERATION_LAST]\r\nStart=1/2/07\r\nFinish=1/2/07\r\nOperation=DIV_2\r\nMask=x\r\n",
  };
  for (const std::string& start : starts) {
    TempDir dir;
    const std::string ours = dir.Path() + "\\ours.ini";
    const std::string theirs = dir.Path() + "\\theirs.ini";
    if (!start.empty()) {
      WriteFileText(ours, start);
      WriteFileText(theirs, start);
    }
    PrepareSettings(ours, OperationHelpTexts());
    RecordRequest(ours, "ROT_90", "*.jpg");
    const std::string written = ReadFileText(ours);
    // The same keys and values, written one by one through the services.
    for (const auto& [section, key, value] : Entries(written)) {
      ASSERT_TRUE(::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), theirs.c_str()))
          << section << " " << key;
    }
    EXPECT_EQ(ReadFileText(theirs), written) << "starting from: " << start;
  }
}

// A mask the ANSI code page cannot spell in full is recorded as the wide
// profile service records it: in the code page, "?" for what it lacks.
TEST(ProfileServicesOracle, AMaskOutsideTheCodePageIsStoredAsTheWideServiceStoresIt) {
  const std::wstring wideMask = L"\x0401\x043B\x043A\x0430 \x00AB\x0441\x043D\x0435\x0433\x00BB \x5199\x771F*.jpg";
  const std::string mask =
      "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xC2\xAB\xD1\x81\xD0\xBD\xD0\xB5\xD0\xB3\xC2\xBB "
      "\xE5\x86\x99\xE7\x9C\x9F*.jpg";
  TempDir dir;
  const std::string ours = dir.Path() + "\\ours.ini";
  const std::string theirs = dir.Path() + "\\theirs.ini";
  PrepareSettings(ours, OperationHelpTexts());
  PrepareSettings(theirs, OperationHelpTexts());
  RecordRequest(ours, "ROT_90", mask);
  RecordRequest(theirs, "ROT_90", "");
  ASSERT_TRUE(::WritePrivateProfileStringA("OPERATION_LAST", "Operation", "ROT_90", theirs.c_str()));
  const std::wstring wideTheirs(theirs.begin(), theirs.end());  // an ASCII path
  ASSERT_TRUE(::WritePrivateProfileStringW(L"OPERATION_LAST", L"Mask", wideMask.c_str(), wideTheirs.c_str()));
  EXPECT_EQ(ReadFileText(ours), ReadFileText(theirs));
}

}  // namespace
}  // namespace plorix
