// The suites' temp folders: a death test's child that runs the test again from its start ends
// without destructors, and its folder must still go.
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::filesystem::path> childFolders() {
  const std::string prefix = testing_support::TempDir::childFolderPrefix();
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

TEST(TempDir, AFolderADeathTestsChildMadeGoesWithTheTestsOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::filesystem::path mine;
  {
    testing_support::TempDir dir;
    mine = dir.path();
    // The child makes its own `dir` above, writes into it and ends at once.
    EXPECT_EXIT(
        {
          dir.write("made-by-the-child", "x");
          std::_Exit(3);
        },
        testing::ExitedWithCode(3), "");
    const auto left = childFolders();
    ASSERT_EQ(left.size(), 1u) << "the child's folder is named after this process";
    EXPECT_TRUE(std::filesystem::exists(left[0] / "made-by-the-child"));
  }
  EXPECT_FALSE(std::filesystem::exists(mine));
  EXPECT_TRUE(childFolders().empty());
}

}  // namespace
