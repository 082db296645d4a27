/*
 * Checks on Windows the call that deletes a lock file unless another program holds it. There is no
 * separate lock: a handle opened without delete sharing makes the deletion fail, and that failure
 * is read as held. Each test prepares the file's state and then checks the answer.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/file_lock.h"
#include "support/temp_dir.h"

namespace {

// In C++20 u8string returns char8_t text, which does not convert to std::string, so the bytes are
// copied over.
std::string utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return {text.begin(), text.end()};
}

// A holder keeps the file open without delete sharing, as the game does with its lock file.
HANDLE holdOpen(const std::filesystem::path& path) {
  return CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(Win32FileLock, HeldWhileOpenWithoutDeleteSharingThenDeleted) {
  testing_support::TempDir dir;
  // A non-ASCII folder name: the path goes to the system as UTF-16.
  const auto lock = dir.write("\xE6\xB8\xB8\xE6\x88\x8F/launcher.lock", "");
  HANDLE holder = holdOpen(lock);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  EXPECT_EQ(platform::deleteLockFileUnlessHeld(utf8(lock)), platform::LockFileState::Held);
  EXPECT_TRUE(std::filesystem::exists(lock));

  CloseHandle(holder);
  EXPECT_EQ(platform::deleteLockFileUnlessHeld(utf8(lock)), platform::LockFileState::Deleted);
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// The wanted state is that no lock file is left, so nothing to delete is a success. Windows
// reports a missing file and a missing folder with different error codes, hence both cases.
TEST(Win32FileLock, MissingFileOrFolderCountsAsDeleted) {
  testing_support::TempDir dir;
  EXPECT_EQ(platform::deleteLockFileUnlessHeld(utf8(dir.path() / "launcher.lock")), platform::LockFileState::Deleted);
  EXPECT_EQ(platform::deleteLockFileUnlessHeld(utf8(dir.path() / "gone" / "launcher.lock")),
            platform::LockFileState::Deleted);
}

TEST(Win32FileLock, ReadOnlyFileThatCannotBeDeletedCountsAsHeld) {
  testing_support::TempDir dir;
  const auto lock = dir.write("launcher.lock", "");
  ASSERT_TRUE(SetFileAttributesW(lock.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(platform::deleteLockFileUnlessHeld(utf8(lock)), platform::LockFileState::Held);
  // Clears the attribute so that the file can be deleted again when the folder is cleaned up.
  SetFileAttributesW(lock.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
