// A fresh folder per test, with files made in it by name, and the names of
// a listing of it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/dir_search.h"
#include "support/test_support.h"

namespace plorix::test {

class FolderFixture : public ::testing::Test {
 protected:
  void Touch(const std::string& name, const std::string& content = "x") { WriteFileText(dir_ / name, content); }
  static std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  TempDir dir_;
};

}  // namespace plorix::test
