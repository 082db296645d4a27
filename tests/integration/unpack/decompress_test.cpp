// The whole unpack run with the real archiver; the steps of other layers are
// recorded (and the folder move really done) by doubles connected to the seam.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixture.h"
#include "common/launcher_values.h"
#include "log/log.h"
#include "support/temp_dir.h"
#include "unpack/unzip_file.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;
using namespace unpack_testing;

struct Recorded {
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::string> spaceChecks;
  std::vector<std::pair<std::string, std::string>> versionFlags;
  std::vector<bool> decompressPosts;
  std::vector<bool> verifyPosts;
  int windows = 0;
};

class DecompressRun : public ::testing::Test {
 protected:
  void SetUp() override {
    resetLauncherValues();
    launcherValues().launcherDir = LAUNCHER_BIN_DIR;
    resetUnpackSteps();
    auto& steps = unpackSteps();
    steps.configPresent = [this] { return configPresent_; };
    steps.RenameFileDir = [this](const std::string& from, const std::string& to) {
      record_.renames.emplace_back(from, to);
      fs::rename(from, to);
    };
    steps.CheckCanUnzip = [this](const std::string& archive) {
      record_.spaceChecks.push_back(archive);
      return true;
    };
    steps.createVersionFlag = [this](const std::string& root, const std::string& version) {
      record_.versionFlags.emplace_back(root, version);
      return versionRecorded_;
    };
    steps.StartVerifyWindow = [this] { ++record_.windows; };
    steps.PostDecompressMessage = [this](auto, bool ok) { record_.decompressPosts.push_back(ok); };
    steps.PostVerifyMessage = [this](auto, bool ok) { record_.verifyPosts.push_back(ok); };

    files_ = writeGameTree(dir_.path() / "src");
    writeText(root_ / "WindowsNoEditor/old-only.txt", "from the installed version");
    message_.DestRootPath = root_.string();
    message_.TargetVersion = "2.0.0";
    message_.ZipFileRes.Path = "game.7z";
  }
  void TearDown() override {
    resetUnpackSteps();
    resetLauncherValues();
  }

  fs::path archive() const { return root_ / message_.ZipFileRes.Path; }

  testing_support::TempDir dir_;
  fs::path root_ = dir_.path() / "Editor_Win64";
  JudgeUpdateMessage message_;
  std::map<std::string, std::string> files_;
  Recorded record_;
  bool configPresent_ = false;
  bool versionRecorded_ = true;
};

TEST_F(DecompressRun, ExtractsVerifiesMarksTheVersionAndDeletesTheArchive) {
  pack(dir_.path() / "src", archive(), {});
  Decompress(message_);

  EXPECT_EQ(record_.windows, 1);
  EXPECT_TRUE(record_.renames.empty());
  EXPECT_FALSE(fs::exists(root_ / "WindowsNoEditor/old-only.txt"));  // old folder deleted
  for (const auto& [path, content] : files_) EXPECT_EQ(readText(root_ / fs::u8path(path)), content) << path;
  EXPECT_TRUE(fs::is_directory(root_ / "WindowsNoEditor/emptydir"));
  EXPECT_TRUE(fs::exists(root_ / "2.0.0-list.json"));
  EXPECT_FALSE(fs::exists(archive()));
  EXPECT_EQ(record_.spaceChecks, std::vector<std::string>{archive().string()});
  EXPECT_EQ(record_.decompressPosts, std::vector<bool>{true});
  EXPECT_EQ(record_.verifyPosts, std::vector<bool>{true});
  EXPECT_EQ(record_.versionFlags, (std::vector<std::pair<std::string, std::string>>{{root_.string(), "2.0.0"}}));
}

// The game folder is good but the version files could not be written (the disk filled at that
// moment): the run goes on, and the archive stays so that the next start need not download it.
TEST_F(DecompressRun, AVersionThatCannotBeRecordedKeepsTheArchive) {
  versionRecorded_ = false;
  pack(dir_.path() / "src", archive(), {});
  Decompress(message_);
  EXPECT_EQ(record_.verifyPosts, std::vector<bool>{true});
  EXPECT_EQ(record_.versionFlags.size(), 1u);
  EXPECT_TRUE(fs::exists(archive()));
  EXPECT_EQ(readText(root_ / "WindowsNoEditor/a.txt"), "alpha");
}

TEST_F(DecompressRun, OldFolderIsParkedUnderItsVersionOnlyWhenConfigIsPresent) {
  message_.PtrCacheVersion = "1.9.0";
  configPresent_ = true;
  pack(dir_.path() / "src", archive(), {});
  Decompress(message_);
  EXPECT_EQ(record_.renames, (std::vector<std::pair<std::string, std::string>>{
                                 {(root_ / "WindowsNoEditor").string(), (root_ / "1.9.0").string()}}));
  EXPECT_EQ(readText(root_ / "1.9.0/old-only.txt"), "from the installed version");
  EXPECT_EQ(readText(root_ / "WindowsNoEditor/a.txt"), "alpha");

  record_ = {};
  configPresent_ = false;
  writeText(root_ / "WindowsNoEditor/old-only.txt", "again");
  pack(dir_.path() / "src", archive(), {});
  Decompress(message_);
  EXPECT_TRUE(record_.renames.empty());
  EXPECT_FALSE(fs::exists(root_ / "WindowsNoEditor/old-only.txt"));
}

TEST_F(DecompressRun, AParkingPlaceOutsideTheRootIsNotFollowed) {
  configPresent_ = true;
  for (const std::string parked : {"../outside", "sub/../../outside", "/tmp/launcher-parked-outside", "."}) {
    SCOPED_TRACE(parked);
    record_ = {};
    message_.PtrCacheVersion = parked;
    writeText(root_ / "WindowsNoEditor/old-only.txt", "from the installed version");
    pack(dir_.path() / "src", archive(), {});
    Decompress(message_);
    EXPECT_TRUE(record_.renames.empty());
    EXPECT_FALSE(fs::exists(dir_.path() / "outside"));
    EXPECT_FALSE(fs::exists("/tmp/launcher-parked-outside"));
    EXPECT_FALSE(fs::exists(root_ / "WindowsNoEditor/old-only.txt"));
    EXPECT_EQ(readText(root_ / "WindowsNoEditor/a.txt"), "alpha");
    EXPECT_EQ(record_.verifyPosts, std::vector<bool>{true});
  }
}

TEST_F(DecompressRun, ArchiveInASubfolderUnpacksAndListsThere) {
  message_.ZipFileRes.Path = "pkg/game.zip";
  pack(dir_.path() / "src", archive(), {"-tzip"});
  Decompress(message_);
  EXPECT_EQ(readText(root_ / "pkg/WindowsNoEditor/a.txt"), "alpha");
  EXPECT_TRUE(fs::exists(root_ / "pkg/2.0.0-list.json"));
  EXPECT_EQ(record_.verifyPosts, std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(archive()));
}

// Neither a failed extraction nor a failed check is recorded or left for the game to start: the
// run ends behind a box that tells what went wrong (checked in a child, the box text on standard
// error) and the archive stays for the next start. The child runs in a folder of its own, so the
// patterns end at the names of the files. (Windows builds of the test framework know no bracket
// expressions.)
TEST_F(DecompressRun, FailedExtractionOrCheckEndsWithTheUnpackNoticeAndRecordsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string box;
  };
  const Case cases[] = {
      {"damaged archive (status 2)", [&] { writeText(archive(), "7z? no, damaged"); },
       "NOTICE<Failed to unpack .*game\\.7z: Is not archive\\. Please start again!>"},
      {"warnings (status 1)",
       [&] {
         pack(dir_.path() / "src", archive(), {});
         launcherValues().launcherDir = failingArchiverDir(dir_.path()).string();
       },
       "NOTICE<Failed to unpack .*game\\.7z: made up for the test\\. Please start again!>"},
      {"archiver missing",
       [&] {
         pack(dir_.path() / "src", archive(), {});
         launcherValues().launcherDir = (dir_.path() / "nowhere").string();
       },
       "NOTICE<Failed to unpack .*game\\.7z: .*nowhere.*\\. Please start again!>"},
      // A damaged file in a stored archive: the archiver names it.
      {"a file fails its CRC",
       [&] {
         pack(dir_.path() / "src", archive(), {"-mx0"});
         std::string bytes = readText(archive());
         const auto at = bytes.find("alpha");
         ASSERT_NE(at, std::string::npos);
         bytes[at] = 'A';
         writeText(archive(), bytes);
       },
       "NOTICE<Failed to unpack WindowsNoEditor.a\\.txt from .*game\\.7z: CRC Failed\\. Please start again!>"},
      // Output of the real archiver when the disk filled up during the extraction (Linux).
      {"full disk",
       [&] {
         pack(dir_.path() / "src", archive(), {});
         launcherValues().launcherDir =
             failingArchiverDir(dir_.path(), "\n\n\nSystem ERROR:\nerrno=28 : No space left on device\n").string();
       },
       "NOTICE<Insufficient disk space!>"},
      // The extraction succeeds, but no CRC list can be written where a folder stands in its way:
      // the check has nothing to compare with and fails (reading the folder once threw on Linux).
      {"check without a list",
       [&] {
         pack(dir_.path() / "src", archive(), {});
         writeText(root_ / "2.0.0-list.json" / "in-the-way", "");
       },
       "NOTICE<Failed to unpack .*game\\.7z: open .*2\\.0\\.0-list\\.json: cannot open the file\\. Please start "
       "again!>"},
      // An archive of folders alone unpacks without a fault, but leaves nothing to check: it is no game.
      {"a listing that names no file",
       [&] {
         fs::create_directories(dir_.path() / "folders" / "WindowsNoEditor" / "sub");
         pack(dir_.path() / "folders", archive(), {});
       },
       "NOTICE<Failed to unpack .*game\\.7z: the archive's listing named no file, so nothing could be checked\\. "
       "Please start again!>"},
      // A scanner removes four files each time they are written: the check names the first three
      // and counts the rest, and blames neither the disk alone nor the archive.
      {"files removed every time",
       [&] {
         for (const char* name : {"WindowsNoEditor/a.scan", "WindowsNoEditor/b.scan", "WindowsNoEditor/sub/c.scan",
                                  "WindowsNoEditor/sub/deep/d.scan"}) {
           writeText(dir_.path() / "src" / name, name);
         }
         pack(dir_.path() / "src", archive(), {});
         launcherValues().launcherDir = quarantiningArchiverDir(dir_.path()).string();
       },
       "NOTICE<These game files are still wrong after unpacking:\\|.*Editor_Win64.WindowsNoEditor.a\\.scan\\|"
       ".*WindowsNoEditor.b\\.scan\\|.*WindowsNoEditor.sub.c\\.scan\\|and 1 more\\|Another program \\(for example a "
       "security scanner\\) may have removed or changed them, or the disk could not write them\\. Please check and "
       "start again!>"},
  };
  const fs::path flag = root_ / "version-flag-written";
  unpackSteps().createVersionFlag = [&](const std::string&, const std::string&) {
    writeText(flag, "");
    return true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcherValues().launcherDir = LAUNCHER_BIN_DIR;
    fs::remove_all(root_);
    c.arrange();
    EXPECT_EXIT(
        {
          showNoticesOnStderr();
          Decompress(message_);
        },
        ::testing::ExitedWithCode(1), c.box);
    EXPECT_TRUE(fs::exists(archive()));
    EXPECT_FALSE(fs::exists(flag));
  }
}

TEST_F(DecompressRun, UnconnectedStepsTouchNothing) {
  pack(dir_.path() / "src", archive(), {});
  unpackSteps().CheckCanUnzip = nullptr;
  Decompress(message_);
  EXPECT_TRUE(fs::exists(root_ / "WindowsNoEditor/old-only.txt"));
  EXPECT_TRUE(fs::exists(archive()));
  EXPECT_EQ(record_.decompressPosts, std::vector<bool>{false});
}

// Notices end the process: checked in a child with the box text on standard error. The box goes
// with the process, so the child's log must say why it ended (an unattended run's log once stopped
// at "unZip file:" with no word of the refusal).
TEST_F(DecompressRun, NoRoomForTheUnpackedGameEndsWithNoticeZero) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the parent reads the child's log in the same folder afterwards
  pack(dir_.path() / "src", archive(), {});
  unpackSteps().CheckCanUnzip = [](const std::string&) { return false; };
  // Not in the fixture's folder: on Windows the death test's child runs the test again from its start,
  // with a folder of its own; a fixed name in the temp folder is the same for both.
  const fs::path log = fs::temp_directory_path() / "decompress-no-room-child.log";
  fs::remove(log);
  EXPECT_EXIT(
      {
        logging::setShared(logging::NewLogger(log.string(), nullptr));
        showNoticesOnStderr();
        Decompress(message_);
      },
      ::testing::ExitedWithCode(1), "NOTICE<Insufficient disk space!>");
  EXPECT_TRUE(fs::exists(archive()));
  const std::string written = readText(log);
  const auto unpacking = written.find("unZip file:");
  ASSERT_NE(unpacking, std::string::npos) << written;
  const auto refusal = written.find("no room to unpack ", unpacking);
  ASSERT_NE(refusal, std::string::npos) << written;
  EXPECT_NE(written.find("game.7z: notice 0 ends the launcher", refusal), std::string::npos) << written;
  fs::remove(log);
}

}  // namespace
}  // namespace launcher
