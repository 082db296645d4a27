#include <gtest/gtest.h>

#include <filesystem>

#include "common/notices.h"
#include "log/log.h"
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

// Nothing there: no notice, no log line, nothing made or touched beside it; a folder that is
// there goes with its log line.
TEST(DeleteDir, MissingFolderIsLeftAloneAndAPresentOneGoes) {
  testing_support::TempDir dir;
  dir.write("sibling/keep.txt", "keep");
  dir.write("file.txt", "x");
  dir.write("present/a/b.txt", "b");
  logging::shared();  // so that there is a logger to put back
  auto previous = logging::setShared(logging::NewLogger((dir.path() / "run.log").string(), nullptr));
  noticeSettings().present = [](std::string_view text, std::string_view, platform::BoxButtons) {
    ADD_FAILURE() << "notice: " << text;
    return platform::BoxAnswer::Ok;
  };
  DeleteDir((dir.path() / "nothing").string());
  DeleteDir((dir.path() / "file.txt" / "below").string());  // a file where a folder would be
  const std::string quiet = testing_support::readFile(dir.path() / "run.log");
  DeleteDir((dir.path() / "present").string());
  logging::setShared(std::move(previous));
  noticeSettings() = NoticeSettings{};

  EXPECT_EQ(quiet, "") << "a missing folder is no event";
  EXPECT_FALSE(fs::exists(dir.path() / "nothing"));
  EXPECT_EQ(testing_support::readFile(dir.path() / "sibling/keep.txt"), "keep");
  EXPECT_EQ(testing_support::readFile(dir.path() / "file.txt"), "x");
  EXPECT_FALSE(fs::exists(dir.path() / "present"));
  EXPECT_NE(testing_support::readFile(dir.path() / "run.log").find("Remove Dir " + (dir.path() / "present").string()),
            std::string::npos);
}

}  // namespace
}  // namespace launcher
