// The real launcher updating by blocks: the update window's tap fetches only the changed blocks and
// starts the exact new version; a block spoiled on the way is fetched again, and without a map the
// whole package is downloaded as before; killed half-way, the old version stays and the next start
// finishes without fetching a verified block again; a file gone or spoiled is fetched back before a start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "launcher_e2e.h"

namespace e2e {
namespace {

constexpr const char* kNewArchive = "/cdn/Editor_Win64/2.0.0/2.0.0.7z";
const Rgb kOrange{240, 140, 26};

using Tree = std::map<std::string, std::string>;

Tree treeOf(const fs::path& gameDir) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(gameDir)) {
    if (!entry.is_regular_file()) continue;
    tree[fs::relative(entry.path(), gameDir).generic_string()] = testing_support::readFile(entry.path());
  }
  return tree;
}

void writeBytes(const fs::path& file, std::size_t size, unsigned seed) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  unsigned x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    out.put(static_cast<char>(x >> 16));
  }
}

class UpdateByBlocks : public LauncherE2E {
 protected:
  // The sample game holds its lock for seconds after its start; a launcher started meanwhile would
  // take it for the game still running and start none.
  void waitForGameEnd() {
    const fs::path lock = installRoot() / "ZembrialSaved/Saved/launcher.lock";
    for (int i = 0; i < 300; ++i) {
      // The game removes its lock file as it lets go of it.
      const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      const bool free = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) ::close(fd);
      if (free) return;
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "the game kept its lock for 30 s";
  }

  // 1.0.0 installed by the player's first start; 2.0.0 keeps its 17 MiB pak, changes its release text,
  // adds a file of 2 MiB and drops one.
  void installFirstVersion() {
    const fs::path v1 = versionFolder("1.0.0");
    fs::create_directories(v1 / "WindowsNoEditor/Content");
    std::ofstream(v1 / "WindowsNoEditor/Content/old.txt", std::ios::binary) << "only in 1.0.0";
    const fs::path v2 = versionFolder("2.0.0");
    writeBytes(v2 / "WindowsNoEditor/Content/new.bin", 2 << 20, 2);
    serve({"--publish", v1.string(), "--version", "1.0.0"});
    installLauncher(queltLook());
    startLauncher();
    ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
    ASSERT_TRUE(waitForScreen("0-main", [&](const Screenshot& s) { return pixel(s, "mw_startButton", 10, 24) == kOrange; }))
        << launcherOutput();
    tap(centre("mw_startButton"));
    ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
    ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
    ASSERT_NO_FATAL_FAILURE(waitForGameEnd());
    fs::remove(gameRecordFile());
  }

  // 2.0.0 published beside 1.0.0 and current (with its block map unless `withMap` is false); the
  // launcher started and its update tapped.
  void tapUpdate(const std::string& shot, const std::vector<std::string>& faults = {}, bool withMap = true) {
    std::vector<std::string> args{"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0",
                                  "--publish", versionFolder("2.0.0").string(), "--version", "2.0.0"};
    if (!withMap) args.push_back("--no-block-map");
    for (const auto& fault : faults) args.insert(args.end(), {"--fault", fault});
    serve(args);
    startLauncher();
    ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
    ASSERT_TRUE(waitForScreen(shot, [&](const Screenshot& s) { return pixel(s, "uw_force_updateButton", 10, 24) == kOrange; }))
        << launcherOutput();
    tap(centre("uw_force_updateButton"));
  }

  long long newArchiveBytes() const {
    long long bytes = 0;
    for (const auto& r : server_->records("cdn")) {
      if (r["path"] == kNewArchive) bytes += r["bytes"].get<long long>();
    }
    return bytes;
  }

  Tree installedTree() {
    Tree tree = treeOf(installRoot() / "WindowsNoEditor");
    tree.erase("version.config");
    return tree;
  }
};

TEST_F(UpdateByBlocks, TheUpdateFetchesOnlyTheChangedBlocksAndStartsTheExactNewVersion) {
  ASSERT_NO_FATAL_FAILURE(installFirstVersion());
  ASSERT_NO_FATAL_FAILURE(tapUpdate("1-update"));
  ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());

  EXPECT_EQ(installedTree(), treeOf(versionFolder("2.0.0") / "WindowsNoEditor"));
  EXPECT_EQ(testing_support::readFile(installRoot() / "WindowsNoEditor" / "version.config"), "2.0.0");
  EXPECT_NE(launcherOutput().find("update 1.0.0 -> 2.0.0 by blocks"), std::string::npos) << launcherOutput();
  // The new file and a few small blocks; the 17 MiB pak stays where it was.
  EXPECT_GT(newArchiveBytes(), 2 << 20);
  EXPECT_LT(newArchiveBytes(), 3 << 20);
  EXPECT_FALSE(fs::exists(installRoot() / ".update"));
}

// A block whose bytes changed on the way is never extracted: it is fetched again. A version published
// without a map is downloaded whole, as before maps existed.
TEST_F(UpdateByBlocks, ASpoiledBlockIsFetchedAgainAndWithoutAMapTheWholePackageComes) {
  ASSERT_NO_FATAL_FAILURE(installFirstVersion());
  const Tree first = installedTree();
  // Each case starts from 1.0.0 as its first install left it.
  const fs::path kept = installRoot().string() + ".1.0.0";
  fs::copy(installRoot(), kept, fs::copy_options::recursive);
  const auto archiveSize = static_cast<long long>(fs::file_size(server_->dataDir() / "Editor_Win64/1.0.0/1.0.0.7z"));
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    bool withMap;
    const char* logSays;
  };
  const Case cases[] = {
      {"a block spoiled on the way", {std::string(kNewArchive) + ":spoil=1"}, true, "does not match its SHA-256; it is fetched again"},
      {"no map listed", {}, false, "the whole package is downloaded instead of blocks"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    ASSERT_NO_FATAL_FAILURE(tapUpdate("1-update-" + std::to_string(round), c.faults, c.withMap));
    ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
    ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
    ASSERT_NO_FATAL_FAILURE(waitForGameEnd());
    fs::remove(gameRecordFile());
    EXPECT_EQ(installedTree(), treeOf(versionFolder("2.0.0") / "WindowsNoEditor"));
    EXPECT_EQ(testing_support::readFile(installRoot() / "WindowsNoEditor" / "version.config"), "2.0.0");
    const std::string out = launcherOutput();
    EXPECT_NE(out.find(c.logSays), std::string::npos) << out;
    EXPECT_EQ(out.find("by blocks to 2.0.0 finished") != std::string::npos, c.withMap) << out;
    if (!c.withMap) {
      EXPECT_GT(newArchiveBytes(), archiveSize / 2) << "the whole package, not blocks";
    } else {
      EXPECT_LT(newArchiveBytes(), 3 << 20) << "the spoiled block and the others, never the whole package";
    }
    fs::remove_all(installRoot());
    fs::copy(kept, installRoot(), fs::copy_options::recursive);
    ASSERT_EQ(installedTree(), first);
  }
}

TEST_F(UpdateByBlocks, KilledHalfWayTheOldVersionStaysAndTheNextStartFetchesNoVerifiedBlockAgain) {
  ASSERT_NO_FATAL_FAILURE(installFirstVersion());
  const Tree first = installedTree();
  // Slowed so that the kill lands while blocks arrive: 64 KiB every 40 ms.
  ASSERT_NO_FATAL_FAILURE(tapUpdate("1-update", {std::string(kNewArchive) + ":slow=40"}));
  // Killed once half a megabyte of the blocks is on disk: the small blocks are complete by then, the
  // new file's block of 2 MiB not.
  const fs::path copy = installRoot() / ".update" / "2.0.0.7z";
  const auto stored = [&] {
    struct stat st {};
    return ::stat(copy.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : 0;
  };
  for (int i = 0; i < 3000 && stored() < (512 << 10); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_GE(stored(), 512 << 10) << launcherOutput();
  launcher_->kill();
  ASSERT_TRUE(waitForEnd(10s).has_value());
  EXPECT_EQ(installedTree(), first) << "the installed version is untouched";
  EXPECT_EQ(testing_support::readFile(installRoot() / "WindowsNoEditor" / "version.config"), "1.0.0");

  ASSERT_NO_FATAL_FAILURE(tapUpdate("2-update-again"));
  ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  EXPECT_EQ(installedTree(), treeOf(versionFolder("2.0.0") / "WindowsNoEditor"));
  std::smatch inPlace;
  const std::string out = launcherOutput();
  ASSERT_TRUE(std::regex_search(out, inPlace, std::regex("blocks fetched: (\\d+) bytes, (\\d+) already in place"))) << out;
  EXPECT_GT(std::stoll(inPlace[2]), 0) << "blocks verified before the kill are kept";
  EXPECT_EQ(newArchiveBytes(), std::stoll(inPlace[1]));
}

TEST_F(UpdateByBlocks, AFileGoneOrSpoiledIsFetchedBackBeforeTheStart) {
  ASSERT_NO_FATAL_FAILURE(installFirstVersion());
  const Tree first = installedTree();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const fs::path& game)> spoil;
  };
  const std::vector<Case> cases = {
      {"a quarantined file at an ordinary start", {}, [](const fs::path& game) { fs::remove(game / "release.txt"); }},
      {"a spoiled file with the repair switch",
       {"--repair"},
       [](const fs::path& game) {
         std::fstream f(game / "release.txt", std::ios::binary | std::ios::in | std::ios::out);
         f.put('9');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil(installRoot() / "WindowsNoEditor");
    serve({"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0"});
    startLauncher(c.args);
    ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
    ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
    ASSERT_NO_FATAL_FAILURE(waitForGameEnd());
    fs::remove(gameRecordFile());
    EXPECT_EQ(installedTree(), first);
    EXPECT_NE(launcherOutput().find("1 files repaired"), std::string::npos) << launcherOutput();
    // The small files' block and the header, never the 17 MiB pak.
    long long bytes = 0;
    for (const auto& r : server().records("cdn")) bytes += r["bytes"].get<long long>();
    EXPECT_LT(bytes, 1 << 20);
  }
}

}  // namespace
}  // namespace e2e
