/*
 * Checks how the launcher tells on POSIX whether the game is running: a lock file counts as held
 * only while an open descriptor has an flock on it. The fixture gives a game folder path and the
 * lock path expected beside it, and the tests create, lock or leave out that file, then look at
 * the answer and at what became of the file. The last tests run the wait before the launcher
 * closes, which must end its process with status 1.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "common/ending.h"
#include "game/game_lock.h"
#include "support/temp_dir.h"

namespace {

class GameLockTest : public testing::Test {
 protected:
  // The tests never create this folder; it only serves as the text from which the lock path is
  // worked out.
  std::string gameFolder() const { return (dir_.path() / "Editor_Win64" / "WindowsNoEditor").string(); }
  std::filesystem::path lockFile() const {
    return dir_.path() / "Editor_Win64" / "ZembrialSaved" / "Saved" / "launcher.lock";
  }
  testing_support::TempDir dir_;
};

TEST_F(GameLockTest, LockPathSitsBesideTheGameFolder) {
  EXPECT_EQ(launcher::gameLockPath(gameFolder()), lockFile().string());
}

TEST_F(GameLockTest, NoLockFileMeansNotRunning) { EXPECT_FALSE(launcher::checkIsAlreadyAlive(gameFolder())); }

TEST_F(GameLockTest, StaleLockFileIsDeletedAndMeansNotRunning) {
  dir_.write("Editor_Win64/ZembrialSaved/Saved/launcher.lock", "");
  EXPECT_FALSE(launcher::checkIsAlreadyAlive(gameFolder()));
  EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

TEST_F(GameLockTest, HeldLockFileMeansRunningAndStays) {
  dir_.write("Editor_Win64/ZembrialSaved/Saved/launcher.lock", "");
  // flock locks belong to the open file, so a second open in this process is refused like another program.
  int fd = open(lockFile().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(launcher::checkIsAlreadyAlive(gameFolder()));
  EXPECT_TRUE(std::filesystem::exists(lockFile()));
  // Closing the only descriptor drops the flock, so the same file now counts as stale.
  close(fd);
  EXPECT_FALSE(launcher::checkIsAlreadyAlive(gameFolder()));
}

TEST_F(GameLockTest, BeforeLauncherCloseEndsWithOneWhenTheGameHoldsItsLock) {
  // The setting is shared by the process, and the child that EXPECT_EXIT forks inherits it. A
  // million checks at 10 ms would take 10,000 seconds, so a quick exit shows that the held lock
  // ended the wait, not the count.
  launcher::gameWaitSettings().checkInterval = std::chrono::milliseconds(10);
  dir_.write("Editor_Win64/ZembrialSaved/Saved/launcher.lock", "");
  int fd = open(lockFile().c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EXIT(
      {
        launcher::beforeLauncherClose(gameFolder(), 1000000);
      },
      testing::ExitedWithCode(1), "");
  close(fd);
}

TEST_F(GameLockTest, BeforeLauncherCloseEndsWithOneAfterTheLastCheck) {
  launcher::gameWaitSettings().checkInterval = std::chrono::milliseconds(10);
  const auto marker = dir_.path() / "checked";
  // The game never creates its lock: the launcher still leaves, after the checks.
  EXPECT_EXIT(launcher::beforeLauncherClose(gameFolder(), 3), testing::ExitedWithCode(1), "");
}

}  // namespace
