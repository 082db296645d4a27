// The real fixed-disk query of this machine and the rules on top of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "install/disk_rules.h"
#include "platform/fixed_disks.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

TEST(DiskQuery, EveryQueryAppendsEachDiskAgain) {
  resetDiskState();
  const auto first = getStorageInfo();
  const auto second = getStorageInfo();
  ASSERT_EQ(second.size(), 2 * first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[first.size() + i].Name, first[i].Name);
    EXPECT_LE(second[i].Free, second[i].Total);
  }
  resetDiskState();
}

TEST(DiskQuery, MorePreciseDisksComeAfterTheirPrefixes) {
  const auto query = platform::queryFixedDisks();
  EXPECT_EQ(query.connectError, "");
  for (size_t i = 0; i < query.disks.size(); ++i) {
    EXPECT_FALSE(query.disks[i].name.empty());
    for (size_t j = i + 1; j < query.disks.size(); ++j) {
      EXPECT_NE(query.disks[i].name.rfind(query.disks[j].name, 0), 0u)
          << query.disks[j].name << " is a prefix of " << query.disks[i].name << " but comes later";
    }
  }
}

TEST(CheckCanUnzip, UsesTheArchiveSizeTimesEight) {
  testing_support::TempDir dir;
  const std::string archive = dir.write("pkg/a.7z", std::string(4096, 'x')).string();
  resetDiskState();
  EXPECT_TRUE(CheckCanUnzip(archive)) << "no disk list: room";
  // A disk list that cannot hold it: the archive's own folder is the only disk, with too little space.
  diskState().storageList = {Storage{dir.str(), 100, 8, "3"}};
  EXPECT_FALSE(CheckCanUnzip(archive));
  diskState().storageList = {Storage{dir.str(), 100, 10, "3"}};
  EXPECT_TRUE(CheckCanUnzip(archive));
  EXPECT_TRUE(CheckCanUnzip((dir.path() / "missing.7z").string())) << "left to the unpack step";
  EXPECT_FALSE(CheckCanDownload((dir.path() / "root").string(), 1ll << 34)) << "16 GiB on a 10 GiB disk";
  resetDiskState();
}

}  // namespace
}  // namespace launcher
