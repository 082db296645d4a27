// The real fixed-disk query of this machine and the rules on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>

#include "install/disk_rules.h"
#include "install_test_support.h"
#include "platform/fixed_disks.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace launcher {
namespace {

TEST(DiskQuery, EveryQueryAppendsEachDiskAgain) {
  resetDiskState();
  constexpr std::uint64_t GiB = 1ull << 30;
  diskState().queryDisks = [] {
    platform::FixedDiskQuery query;
    query.disks = {{"/", 100 * GiB, 40 * GiB + 5, "3"}, {"/data/", 500 * GiB, 7 * GiB - 1, "3"}};
    return query;
  };
  getStorageInfo();
  const auto& list = getStorageInfo();
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {{"/", 40}, {"/data/", 6}, {"/", 40}, {"/data/", 6}};
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].Name, expected[i].first) << i;
    EXPECT_EQ(list[i].Free, expected[i].second) << i << ": whole GiB, rounded down";
  }
  EXPECT_EQ(list[1].Total, 500u);

  // A query that cannot reach the disk service adds nothing.
  diskState().queryDisks = [] { return platform::FixedDiskQuery{{}, "no service", ""}; };
  EXPECT_EQ(getStorageInfo().size(), 4u);
  resetDiskState();
}

// The real query of this machine, in what holds whatever its mounts: each name is a disk name of
// the system (a mount point with a trailing "/" on Linux, "X:" on Windows) and comes once, the
// system disk's role is listed where the system's own folder lies on a block device, a prefix
// never comes after a longer point, and every disk has a size its free space fits in.
TEST(DiskQuery, ThisMachinesDisksFollowTheRules) {
  const auto query = platform::queryFixedDisks();
  EXPECT_EQ(query.connectError, "");
  EXPECT_EQ(query.queryError, "");
  std::vector<std::string> names;
  for (const auto& disk : query.disks) {
    SCOPED_TRACE(disk.name);
#ifdef _WIN32
    ASSERT_EQ(disk.name.size(), 2u);
    EXPECT_EQ(disk.name[1], ':');
#else
    ASSERT_FALSE(disk.name.empty());
    EXPECT_EQ(disk.name.front(), '/');
    EXPECT_EQ(disk.name.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(disk.name));
#endif
    EXPECT_GT(disk.size, 0u);
    EXPECT_LE(disk.freeSpace, disk.size);
    EXPECT_EQ(std::count(names.begin(), names.end(), disk.name), 0) << "listed twice";
    names.push_back(disk.name);
  }
#ifdef _WIN32
  EXPECT_FALSE(names.empty());
#else
  // A block device's file system has a device number with a non-zero major (tmpfs, overlay and
  // the like have none), so "/" must be listed exactly then.
  struct stat root {};
  ASSERT_EQ(::stat("/", &root), 0);
  const bool rootOnABlockDevice = major(root.st_dev) != 0;
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(platform::systemDiskName())), rootOnABlockDevice ? 1 : 0);
#endif
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      EXPECT_NE(names[i].rfind(names[j], 0), 0u) << names[j] << " is a prefix of " << names[i] << " but comes later";
    }
  }
}

#ifndef _WIN32
// A fixed mount table with nested mounts (real folders, so that they can be sized): block devices
// only, a later mount on a point hides the earlier one, and every disk comes after its prefixes.
TEST(DiskQuery, MorePreciseDisksComeAfterTheirPrefixes) {
  testing_support::TempDir dir;
  for (const char* sub : {"games/deep/er", "games2", "tmpfs", "with space"}) {
    std::filesystem::create_directories(dir.path() / sub);
  }
  const std::string d = dir.str();
  auto line = [](int id, const std::string& device, const std::string& point, const std::string& fs,
                 const std::string& source) {
    return std::to_string(id) + " 1 " + device + " / " + point + " rw,relatime shared:1 - " + fs + " " + source +
           " rw\n";
  };
  std::istringstream table(line(30, "8:3", d + "/games/deep/er", "ext4", "/dev/sdc1") +
                           line(21, "8:1", d + "/games", "ext4", "/dev/sda1") +
                           line(22, "8:2", d + "/games2", "xfs", "/dev/sdb1") +
                           line(23, "0:45", d + "/tmpfs", "tmpfs", "tmpfs") +
                           line(24, "8:4", d + "/with\\040space", "ext4", "/dev/sdd1") +
                           line(25, "8:5", d + "/games/deep", "ext4", "/dev/sde1") +
                           line(26, "8:6", d + "/hidden", "ext4", "/dev/sdf1") +  // no such folder
                           line(27, "8:7", d + "/games2", "ext4", "/dev/sdg1") +
                           line(28, "0:50", d + "/games2", "overlay", "overlay") +  // hides both
                           line(1, "8:9", "/", "ext4", "/dev/root"));
  const auto query = platform::fixedDisksFromMountInfo(table);
  std::vector<std::string> names;
  for (const auto& disk : query.disks) {
    names.push_back(disk.name);
    EXPECT_GT(disk.size, 0u) << disk.name;
    EXPECT_LE(disk.freeSpace, disk.size) << disk.name;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      EXPECT_NE(names[i].rfind(names[j], 0), 0u) << names[j] << " is a prefix of " << names[i] << " but comes later";
    }
  }
  std::vector<std::string> expected = {"/", d + "/games/", d + "/games/deep/", d + "/games/deep/er/",
                                       d + "/with space/"};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}
#endif

TEST(FolderWriteRule, MakesTheFolderAndRefusesOneThatCannotBeMadeOrWritten) {
  testing_support::TempDir dir;
  const auto utf8 = [](const std::filesystem::path& p) {
    const auto text = p.u8string();
    return std::string(text.begin(), text.end());
  };
  const std::filesystem::path fresh = dir.path() / u8"新 folder" / "Orvane";
  EXPECT_EQ(folderWriteProblem(utf8(fresh)), "");
  EXPECT_TRUE(std::filesystem::is_directory(fresh)) << "the folder is made";
  EXPECT_TRUE(std::filesystem::is_empty(fresh)) << "the trial file is gone";
  EXPECT_EQ(folderWriteProblem(utf8(fresh)), "") << "an existing folder";

  // Folders that cannot be made: below a file, or where a file stands. (Permissions cannot
  // refuse anything to the root user the suites may run as.)
  dir.write("plain.txt", "x");
  for (const auto& blocked : {dir.path() / "plain.txt" / "Orvane", dir.path() / "plain.txt"}) {
    EXPECT_NE(folderWriteProblem(utf8(blocked)).find("cannot make the folder"), std::string::npos) << blocked;
  }
  EXPECT_EQ(testing_support::readFile(dir.path() / "plain.txt"), "x");
}

TEST(CheckCanUnzip, UsesTheArchiveSizeTimesEight) {
  testing_support::TempDir dir;
  const std::string archive = dir.write("pkg/a.7z", std::string(4096, 'x')).string();
  resetDiskState();
  EXPECT_TRUE(CheckCanUnzip(archive)) << "no disk list: room";
  // A disk list that cannot hold it: the archive's own folder is the only disk, with too little space.
  diskState().storageList = {Storage{dir.str(), 100, 8, "3"}};
  {
    // The refusal ends the launcher behind a box without figures: the log has them.
    testing::LogCapture log(dir);
    EXPECT_FALSE(CheckCanUnzip(archive));
    EXPECT_NE(log.text().find("not enough free space for " + archive +
                              ": 4096 bytes times 8 need more than 1 GiB free (and at least 9 GiB); "
                              "the disk list gives 8 GiB"),
              std::string::npos)
        << log.text();
  }
  diskState().storageList = {Storage{dir.str(), 100, 10, "3"}};
  EXPECT_TRUE(CheckCanUnzip(archive));
  EXPECT_TRUE(CheckCanUnzip((dir.path() / "missing.7z").string())) << "left to the unpack step";
  EXPECT_FALSE(CheckCanDownload((dir.path() / "root").string(), 1ll << 34)) << "16 GiB on a 10 GiB disk";
  resetDiskState();
}

}  // namespace
}  // namespace launcher
