#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;

TEST(RemoveTree, RemovesNestedFoldersEmptyFoldersAndOddNames) {
  testing_support::TempDir dir;
  dir.write("game/WindowsNoEditor/a/b/c.pak", "data");
  dir.write("game/WindowsNoEditor/-x", "1");
  dir.write("game/WindowsNoEditor/中文 名.txt", "2");
  fs::create_directories(dir.path() / "game/WindowsNoEditor/empty");
  const auto game = (dir.path() / "game/WindowsNoEditor").string();

  ASSERT_TRUE(removeTree(game).ok());
  EXPECT_FALSE(fs::exists(game));
  EXPECT_TRUE(fs::exists(dir.path() / "game"));
}

TEST(DeleteDir, MissingFolderIsLeftAlone) {
  testing_support::TempDir dir;
  DeleteDir((dir.path() / "nothing").string());
  EXPECT_TRUE(fs::exists(dir.path()));
}

}  // namespace
}  // namespace launcher
