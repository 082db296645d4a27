// Notice 6 names the entry that resisted deletion (Windows: a file held open without
// sharing its deletion, as a running game holds its files).
#include <windows.h>

#include <gtest/gtest.h>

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
  // A death test here starts the test afresh, so the child has its own folder: the
  // pattern names the entry by its place in the tree.
  testing_support::TempDir dir;
  const fs::path game = dir.path() / "WindowsNoEditor";
  writeText(game / "locked" / "held.pak", "in use");
  writeText(game / "free.txt", "goes");
  EXPECT_EXIT(
      {
        showNoticesOnStderr();
        HANDLE held = CreateFileW((game / "locked" / "held.pak").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) std::_Exit(3);
        DeleteDir(game.string());
        std::_Exit(4);  // not reached when the notice ends the process
      },
      ::testing::ExitedWithCode(1),
      "NOTICE<Files are being used by another process, please close \\(.*\\\\WindowsNoEditor\\\\locked\\\\held\\.pak\\) "
      "first!>");
}

}  // namespace
}  // namespace launcher
