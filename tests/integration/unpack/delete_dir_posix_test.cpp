// Notice 6 names the entry that resisted deletion (POSIX: a folder that refuses changes).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "archive_fixture.h"
#include "support/temp_dir.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;
using namespace unpack_testing;

TEST(DeleteDirNotice, NamesTheEntryThatResistedDeletion) {
  // The child must see this test's folder, so it is forked, not started afresh.
  GTEST_FLAG_SET(death_test_style, "fast");
  testing_support::TempDir dir;
  const fs::path game = dir.path() / "WindowsNoEditor";
  writeText(game / "locked" / "held.pak", "in use");
  const std::string blocked = (game / "locked" / "held.pak").string();
  EXPECT_EXIT(
      {
        showNoticesOnStderr();
        // The folder holding the file refuses changes: root may change anything, so the
        // child gives up root; anyone else loses write access to it.
        if (geteuid() == 0) {
          if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(3);
        } else {
          chmod((game / "locked").c_str(), 0555);
        }
        DeleteDir(game.string());
      },
      ::testing::ExitedWithCode(1), "NOTICE<Files are being used by another process, please close \\(" + blocked +
                                        "\\) first!>");
  EXPECT_TRUE(fs::exists(blocked));
}

}  // namespace
}  // namespace launcher
