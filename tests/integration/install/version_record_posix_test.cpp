// The version files when writing them stops part-way (the process killed, the disk full): the file
// size limit of a child process cuts every write at a chosen byte, as a kill there would.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "install/version_files.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using testing_support::TempDir;

// Writes the version files of `version`, every write stopping after `bytes` bytes, and ends.
[[noreturn]] void recordAndEnd(const std::string& root, const std::string& version, rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  createVersionFlag(root, version);
  std::_Exit(0);
}

// The same in a child process.
void recordCutShort(const std::string& root, const std::string& version, rlim_t bytes) {
  EXPECT_EXIT(recordAndEnd(root, version, bytes), ::testing::ExitedWithCode(0), "");
}

TEST(VersionRecordCutShort, TheRecordReadsAsTheOldVersionOrTheNewOne) {
  const std::string before = "1.0.0-20240101000000";
  const std::string after = "2.0.0-20250101000000";
  for (const rlim_t cut : {rlim_t{0}, rlim_t{16}}) {
    SCOPED_TRACE("writes stop after " + std::to_string(cut) + " bytes");
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "WindowsNoEditor");
    ASSERT_TRUE(createVersionFlag(dir.str(), before));
    ASSERT_EQ(verifiedInstalledVersion(dir.str()), before);

    recordCutShort(dir.str(), after, cut);

    const std::string last = getLastVersion(dir.str());
    const std::string active = getPtrCacheVersion(dir.str());
    EXPECT_TRUE(last == before || last == after) << "last.json gives \"" << last << "\"";
    EXPECT_TRUE(active == before || active == after) << "version.config gives \"" << active << "\"";
    // Nothing half-written is left behind, in the game folder least of all (the check walks it).
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "last.json.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "WindowsNoEditor" / "version.config.tmp"));
  }
}

}  // namespace
}  // namespace launcher
