/*
 * Checks on POSIX which permission bits a newly created log file gets.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "log/log.h"
#include "support/temp_dir.h"

namespace {

TEST(LoggerPosix, NewFileIsReadWriteForEveryone) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "log");
  const auto path = dir.path() / "log" / "test.log";
  // The umask takes bits away from the mode a file is created with, so it is zero during the call
  // and then put back for the whole process.
  const mode_t previous = umask(0);
  { auto logger = logging::NewLogger(path.string(), nullptr); }
  umask(previous);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

}  // namespace
