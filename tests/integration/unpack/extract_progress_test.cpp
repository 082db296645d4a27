// The archiver's progress line read live from the real 7-Zip, and the unpack run's progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "archive_fixture.h"
#include "common/launcher_values.h"
#include "support/temp_dir.h"
#include "unpack/seven_zip.h"
#include "unpack/unpack_progress.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;
using namespace unpack_testing;

std::vector<std::string> withoutProgressSwitch(std::vector<std::string> args) {
  args.erase(std::remove(args.begin(), args.end(), "-bsp1"), args.end());
  return args;
}

class ExtractProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    writeGameTree(dir_.path() / "src");
    // Stored, so that damage to the data is a CRC error of one file, not an unreadable archive.
    pack(dir_.path() / "src", archive_, {"-mx=0"});
  }

  // The extract-all command into `into`, once as the launcher runs it and once without "-bsp1".
  struct Both {
    platform::Result<std::string> withProgress;
    platform::Result<std::string> without;
    std::vector<int> percents;
  };
  Both extractTwice() {
    Both both{platform::Error{""}, platform::Error{""}, {}};
    const auto args = extractAllArguments((dir_.path() / "a").string(), archive_.string());
    EXPECT_NE(std::find(args.begin(), args.end(), "-bsp1"), args.end());
    both.withProgress = runSevenZip(sevenZip(), args, [&](int percent) { both.percents.push_back(percent); });
    both.without =
        runSevenZip(sevenZip(), withoutProgressSwitch(extractAllArguments((dir_.path() / "b").string(),
                                                                          archive_.string())));
    return both;
  }

  // Spoils bytes well inside the stored data (after the 32-byte signature header): a CRC error of
  // one file, reported after the progress line was drawn.
  void spoilStoredData() {
    std::fstream file(archive_, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    const std::string junk(64, '\x5a');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }

  testing_support::TempDir dir_;
  fs::path archive_ = dir_.path() / "game.7z";
};

TEST_F(ExtractProgress, PercentagesArriveAndTheOutputReadsAsWithoutTheSwitch) {
  const Both both = extractTwice();
  ASSERT_TRUE(both.withProgress.ok()) << both.withProgress.error();
  ASSERT_TRUE(both.without.ok()) << both.without.error();
  ASSERT_FALSE(both.percents.empty()) << "the archiver drew no progress line:\n" << both.withProgress.value();
  EXPECT_EQ(both.percents.front(), 0);
  EXPECT_TRUE(std::is_sorted(both.percents.begin(), both.percents.end()));
  EXPECT_LE(both.percents.back(), 100);
  EXPECT_EQ(both.withProgress.value().find('\b'), std::string::npos);
  EXPECT_EQ(both.withProgress.value(), both.without.value());
  EXPECT_EQ(readText(dir_.path() / "a/WindowsNoEditor/a.txt"), "alpha");
}

// The extraction runs on a thread of its own: an exception from the progress side must neither end
// the process there nor lose an extraction that went well, nor the error text of one that did not.
TEST_F(ExtractProgress, AProgressListenerThatThrowsLeavesTheExtractionAndItsOutcome) {
  const auto failing = [](int) { throw std::runtime_error("progress listener failed"); };
  platform::Result<std::string> run{platform::Error{""}};
  ASSERT_NO_THROW(run = runSevenZip(sevenZip(), extractAllArguments((dir_.path() / "a").string(), archive_.string()),
                                    failing));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_NE(run.value().find("Everything is Ok"), std::string::npos) << run.value();
  EXPECT_EQ(readText(dir_.path() / "a/WindowsNoEditor/a.txt"), "alpha");

  spoilStoredData();
  ASSERT_NO_THROW(run = runSevenZip(sevenZip(), extractAllArguments((dir_.path() / "b").string(), archive_.string()),
                                    failing));
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "exit status 2: ERROR: CRC Failed : " + native("WindowsNoEditor/sub/deep/b.bin"));
}

TEST_F(ExtractProgress, ADamagedFileFailsWithTheSameErrorTextAsWithoutTheSwitch) {
  spoilStoredData();
  const Both both = extractTwice();
  ASSERT_FALSE(both.withProgress.ok());
  ASSERT_FALSE(both.without.ok());
  EXPECT_EQ(both.withProgress.error(), both.without.error());
  // An error of one file inside a readable archive, reported after the progress line was drawn:
  // the error text is the archiver's line naming the file, not its closing counts.
  EXPECT_EQ(both.withProgress.error(), "exit status 2: ERROR: CRC Failed : " + native("WindowsNoEditor/sub/deep/b.bin"));
  EXPECT_FALSE(both.percents.empty());
}

TEST_F(ExtractProgress, TheUnpackRunReportsExtractionThenTheFilesChecked) {
  resetLauncherValues();
  launcherValues().launcherDir = LAUNCHER_BIN_DIR;
  resetUnpackSteps();
  const fs::path root = dir_.path() / "root";
  fs::create_directories(root);
  fs::copy_file(archive_, root / "game.7z");
  std::vector<UnpackProgressState> seen;
  auto& steps = unpackSteps();
  steps.configPresent = [] { return false; };
  steps.RenameFileDir = [](const std::string&, const std::string&) {};
  steps.CheckCanUnzip = [](const std::string&) { return true; };
  steps.createVersionFlag = [](const std::string&, const std::string&) { return true; };
  steps.StartVerifyWindow = [&] { seen.push_back(unpackProgress().state()); };
  steps.PostDecompressMessage = [&](auto, bool) { seen.push_back(unpackProgress().state()); };
  JudgeUpdateMessage message;
  message.DestRootPath = root.string();
  message.TargetVersion = "2.0.0";
  message.ZipFileRes.Path = "game.7z";
  unpackProgress().repairing(5);  // left from an earlier run: forgotten

  Decompress(message);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].phase, UnpackPhase::Extracting) << "the window opens on \"Unpacking…\"";
  EXPECT_FALSE(seen[0].percent.has_value());
  EXPECT_EQ(seen[1].phase, UnpackPhase::Extracting);
  EXPECT_TRUE(seen[1].percent.has_value()) << "the archiver's percentage reached the run";
  const auto end = unpackProgress().state();
  EXPECT_EQ(end.phase, UnpackPhase::Checking);
  EXPECT_GT(end.listedFiles, 0u);
  // Every non-empty file of the tree, walked and counted.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root / "WindowsNoEditor")) {
    files += entry.is_regular_file() && entry.file_size() > 0 ? 1 : 0;
  }
  EXPECT_EQ(end.checkedFiles, files);
  EXPECT_EQ(end.repairingFiles, 0u);
  resetUnpackSteps();
  resetLauncherValues();
}

}  // namespace
}  // namespace launcher
