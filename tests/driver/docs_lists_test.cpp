// What plorix can do is found wherever a user looks: every operation of the
// program's own table and every settings key it reads are named in the
// README, the manual page, the Windows README and the completion (the
// operations), and none of these names one the program does not have. The
// lists come from the program's tables, so an operation or a key added there
// fails here until the documents follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/command_line_notes.h"
#include "driver/operations.h"
#include "settings/settings_file.h"
#include "support/test_support.h"

namespace plorix {
namespace {

using Names = std::set<std::string>;

std::string SourceFile(const std::string& path) {
  return test::ReadFileText(std::string(PLORIX_SOURCE_DIR) + "/" + path);
}

Names TableOperations() {
  Names names;
  for (const OperationInfo& op : AllOperations()) names.insert(op.code);
  return names;
}

Names TableKeys() {
  Names names;
  for (const SettingsKey& key : SettingsKeys()) names.insert(key.key);
  return names;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every match of the pattern's first group.
Names Matches(const std::string& text, const std::string& pattern) {
  Names found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.insert((*it)[1].str());
  return found;
}

bool NamesWord(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + word + "($|[^A-Za-z0-9_])"));
}

// The operations each document lists where it lists them.
Names ReadmeOperations() {
  const std::string readme = SourceFile("README.md");
  const std::size_t table = readme.find("| CodeOperation |");
  const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);
  Names names;
  for (const std::string& row : TextLines(rows)) {
    if (row.rfind("| `", 0) != 0) continue;
    const std::string cell = row.substr(0, row.find(" |", 2));
    for (const std::string& name : Matches(cell, "`([^`]+)`")) names.insert(name);
  }
  return names;
}

Names ManualOperations() {
  const std::string manual = SourceFile("docs/plorix.1");
  const std::size_t from = manual.find("\n.SH OPERATIONS");
  const std::string section = manual.substr(from, manual.find("\n.SH ", from + 1) - from);
  return Matches(section, R"(\n\.TP[^\n]*\n\.B ([^\s]+)\n)");
}

Names WindowsOperations() {
  const std::string windows = SourceFile("docs/windows.md");
  const std::size_t from = windows.find("Operations (any letter case):");
  const std::string block = windows.substr(from, windows.find("\nMaskFiles", from) - from);
  Names names;
  // The names stand four blanks in, their words after two blanks or more.
  for (const std::string& line : TextLines(block)) {
    if (line.size() < 5 || line.rfind("    ", 0) != 0 || line[4] == ' ') continue;
    std::istringstream words(line.substr(4, line.find("  ", 4) - 4));
    for (std::string word; words >> word;) names.insert(word);
  }
  return names;
}

Names CompletionOperations() {
  const std::string completion = SourceFile("completion/plorix.bash");
  std::smatch found;
  if (!std::regex_search(completion, found, std::regex(R"(for op in ([^;]*);)"))) return {};
  Names names;
  std::istringstream words(std::regex_replace(found[1].str(), std::regex(R"(\\\n)"), " "));
  for (std::string word; words >> word;) names.insert(word);
  return names;
}

TEST(DocsLists, EachDocumentListsTheOperationsOfTheProgramsTable) {
  const Names table = TableOperations();
  EXPECT_EQ(table.size(), kAllOperationCount);
  EXPECT_EQ(ReadmeOperations(), table) << "README.md, the table under Usage";
  EXPECT_EQ(ManualOperations(), table) << "docs/plorix.1, OPERATIONS";
  EXPECT_EQ(WindowsOperations(), table) << "docs/windows.md, Operations";
  // A code that carries a size is completed up to where the size begins.
  Names completed;
  for (const std::string& name : table) completed.insert(name.substr(0, name.find('<')));
  EXPECT_EQ(CompletionOperations(), completed) << "completion/plorix.bash";
}

TEST(DocsLists, EachDocumentNamesTheSettingsKeysTheProgramReadsAndNoOther) {
  const Names table = TableKeys();
  for (const char* path : {"README.md", "docs/plorix.1", "docs/windows.md"}) {
    SCOPED_TRACE(path);
    const std::string text = SourceFile(path);
    for (const std::string& key : table) EXPECT_TRUE(NamesWord(text, key)) << key << " is not named";
    for (const std::string& key : Matches(text, R"(\b(Yes[A-Z][A-Za-z]+))"))
      EXPECT_TRUE(table.count(key)) << key << " is named but the program reads no such key";
  }
}

// The operations beyond the help screen's ten are found from plorix itself
// (the notes after its help screen) and from its package's description.
TEST(DocsLists, TheOperationsBeyondTheHelpScreenAreNamedByTheProgramAndThePackage) {
  const std::vector<std::string> notes = HelpScreenNotes({"plorix", "--help"}, "plorix.ini");
  const std::string packaging = SourceFile("cmake/Packaging.cmake");
  const std::size_t description = packaging.find("set(CPACK_DEBIAN_PACKAGE_DESCRIPTION");
  ASSERT_NE(description, std::string::npos);
  const std::string packageText = packaging.substr(description, packaging.find("\")", description) - description);
  EXPECT_EQ(packageText.find("ten operations"), std::string::npos) << packageText;
  for (const OperationInfo& op : AllOperations()) {
    SCOPED_TRACE(op.code);
    EXPECT_TRUE(NamesWord(packageText, op.code)) << packageText;
    const bool listed = &op < AllOperations().data() + kOperationCount;
    const auto named = std::count_if(notes.begin(), notes.end(), [&](const std::string& line) {
      return line.rfind(std::string("plorix: also the operation ") + op.code + ": ", 0) == 0;
    });
    EXPECT_EQ(named, listed ? 0 : 1);
  }
}

}  // namespace
}  // namespace plorix
