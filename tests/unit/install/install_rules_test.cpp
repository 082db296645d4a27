// Rules of the install layer that need no files: version stamps, the need-download
// table, install-root containment and the disk rules.
#include <gtest/gtest.h>

#include "common/launcher_values.h"
#include "common/paths.h"
#include "install/check_editor.h"
#include "install/disk_rules.h"
#include "install/install_hooks.h"
#include "platform/fixed_disks.h"

namespace launcher {
namespace {

constexpr std::uint64_t GiB = 1ull << 30;

// Only the last 14 bytes of each text are compared, so "x20240102030404" counts as 20240102030404.
// A text shorter than 14 bytes has no stamp, and the answer is then false whichever side it is on.
// With signed bytes, \xff would be -1 and sort below \x7f.
TEST(VersionStamp, ComparesTheLastFourteenBytesUnsigned) {
  struct Case {
    std::string a, b;
    bool greater;
  } cases[] = {
      {"1.0.0-20240102030405", "1.0.0-20240102030404", true},
      {"1.0.0-20240102030404", "1.0.0-20240102030405", false},
      {"1.0.0-20240102030405", "1.0.0-20240102030405", false},  // equal stamps are not greater
      {"9.9.9-20240101000000", "0.0.1-20240101000001", false},  // only the stamp counts
      {"20240102030405", "x20240102030404", true},              // exactly 14 bytes
      {"2024010203040", "20240102030404", false},               // 13 bytes: no stamp
      {"20240102030405", "2024010203040", false},
      {"0000000000000\xff", "0000000000000\x7f", true},         // bytes compare as unsigned
  };
  for (const auto& c : cases) EXPECT_EQ(versionStampGreater(c.a, c.b), c.greater) << c.a << " vs " << c.b;
}

resource res(std::string path, std::int64_t size, std::int64_t id) {
  resource r;
  r.Path = std::move(path);
  r.FileSize = size;
  r.Id = id;
  return r;
}

// An archive is kept from 16777216 bytes (16 MiB) upwards, so 16777215 is already too small. The
// path must end in exactly ".zip" or ".7z": ".ZIP" and ".7Z" are dropped, and so is
// "pkg.zip/readme", where the ending belongs to a folder. Among the Ids 5, 7 and 6 for one path, 7
// wins although it is neither first nor last.
TEST(NeedDownloadFiles, KeepsLargeArchivesWithTheHighestIdPerPath) {
  resetInstallValues();
  ResourcesMessage list;
  list.Version = "V";
  list.Resources = {
      res("pkg/a.zip", 16777216, 5),   res("pkg/a.zip", 16777216, 7), res("pkg/a.zip", 16777216, 6),
      res("pkg/small.zip", 16777215, 1), res("pkg/b.7z", 20000000, 3), res("pkg/c.ZIP", 20000000, 4),
      res("pkg/d.7Z", 20000000, 4),     res("pkg/e.rar", 20000000, 4), res("pkg.zip/readme", 20000000, 4),
      res("pkg/f.zip", 30000000, 2),    res("pkg/f.zip", 31000000, 2),
  };
  // The source hands out a pointer to a local list, so the reset further down has to drop it
  // before the test returns.
  installSources().resourceList = [&] { return &list; };
  const auto table = getNeedDownloadFiles();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at("pkg/a.zip").Id, 7);
  EXPECT_EQ(table.at("pkg/b.7z").Id, 3);
  EXPECT_EQ(table.at("pkg/f.zip").FileSize, 30000000) << "with equal Ids the first one stays";
  resetInstallValues();
  EXPECT_TRUE(getNeedDownloadFiles().empty()) << "no resource list known";
}

// Slash and backslash both separate elements here, whatever the system, and a drive prefix is
// refused even in the relative form "c:x". Text that names the root itself, such as "", "." or
// "./", is refused too, because a result has to lie below the root.
TEST(InsideInstallRoot, RefusesPathsThatLeaveTheRoot) {
  struct Case {
    std::string relative;
    bool accepted;
  } cases[] = {
      {"V1", true},          {"pkg/a.zip", true},    {"./V1", true},        {"a/./b", true},
      {"../V1", false},      {"a/../../b", false},   {"a/..", false},       {"..\\x", false},
      {"/etc/passwd", false}, {"\\server\\x", false}, {"C:\\game", false},   {"c:x", false},
      {"", false},           {".", false},           {"./", false},
      {"a\\b.7z", true},     {"a/..b/c", true},      {"a\\..\\..\\evil.7z", false},
      {"a/../b.7z", false},  // stays inside, but ".." is refused as a rule
      {"\\\\server\\share\\x", false},
  };
  for (const auto& c : cases) {
    auto joined = InsideInstallRoot("/games/root", c.relative);
    EXPECT_EQ(joined.ok(), c.accepted) << c.relative;
    // An accepted path comes back as the plain join of root and text; "./V1" is not tidied first.
    if (joined.ok()) {
      EXPECT_EQ(joined.value(), paths::joinPath("/games/root", c.relative));
    }
  }
}

// Text the file system reads as another path than the one checked: the C library stops at a NUL,
// Windows drops a trailing period or space of each element.
TEST(InsideInstallRoot, RefusesSpellingsTheFileSystemReadsOtherwise) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The rows with a NUL need the s suffix: a plain literal would end at the NUL when converted,
    // "notes.txt" would be tested instead, and the case would prove nothing. For the same reason a
    // failure prints the name and not the path.
    std::string relative;
    bool accepted;
  } cases[] = {
      {"NUL before the extension", "notes.txt\0.exe"s, false},
      {"NUL in a folder name", "app\0x/setup.exe"s, false},
      {"trailing period of a folder", "Launcher./resources/bin/7z.exe", false},
      {"trailing period of the file", "setup.exe.", false},
      {"trailing space of a folder", "setups /setup.exe", false},
      {"trailing space of the file", "setup.exe ", false},
      {"only periods", ".../setup.exe", false},
      {"parent element", "../setup.exe", false},
      {"backslash separators", "Launcher.\\setup.exe", false},
      {"ordinary path", "setups/setup.exe", true},
      {"periods and spaces inside elements", "my setups/v1.2 final/setup.exe", true},
      {"leading period and space", ".hidden/ setup.exe", true},
      {"current-folder element", "./setups/./setup.exe", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InsideInstallRoot("/games/root", c.relative).ok(), c.accepted) << c.name;
  }
}

// Appending twice gives the same path as appending once. The last element is compared with letter
// case, so a root ending in "Test" still gets "test" added and becomes "Test/test".
TEST(FilePathAppend, AppendsOnlyWhenTheLastElementDiffers) {
  const std::string root = paths::joinPath("/g", "Editor_Win64");
  EXPECT_EQ(FilePathAppend(root, "test"), paths::joinPath(root, "test"));
  EXPECT_EQ(FilePathAppend(paths::joinPath(root, "test"), "test"), paths::joinPath(root, "test"));
  EXPECT_EQ(FilePathAppend(paths::joinPath(root, "Test"), "test"), paths::joinPath(root, "Test/test"));
}

// Only the second row uses the A/B answer: the edition is Editor_Win64, the environment is exactly
// "online" and no version is fixed. That answer becomes the target and is also written to the
// version record. The Mobile_Win64 row gets "V42", which ends in the Id of the archive passed in,
// and the other rows get the "V" of the resource list.
TEST(TargetVersion, FollowsEditionEnvironmentAndABAnswer) {
  struct Case {
    std::string edition, env, fixed, ab;
    std::string target;
    bool forceTargetAfter;
    std::string recordVersion;  // what the version record was set to
  } cases[] = {
      {"Mobile_Win64", "online", "", "AB", "V42", true, ""},
      {"Editor_Win64", "online", "", "AB", "AB", true, "AB"},
      {"Editor_Win64", "meta", "", "", "V", false, ""},
      {"Editor_Win64", "online", "F", "AB", "V", true, ""},  // a fixed version: no A/B question
      {"Editor_Win64", "test", "", "AB", "V", true, ""},
      {"Overseas_Editor_Win64", "Online", "", "AB", "V", true, ""},  // compared exactly
  };
  for (const auto& c : cases) {
    // The install values are shared by the process, so without this reset a forceTarget set by one
    // row could show up in the next.
    resetInstallValues();
    launcherValues().editionKey = c.edition;
    ResourcesMessage list;
    list.Version = "V";
    std::string recorded;
    // These sources capture the locals of this round by reference and may not be called after it;
    // the resets at the start of each round and after the loop replace them.
    installSources().resourceList = [&] { return &list; };
    installSources().currentEnv = [&] { return c.env; };
    installSources().fixedVersion = [&] { return c.fixed; };
    installSources().handleSwitches = [&] { return c.ab; };
    installSources().setVersionRecordVersion = [&](const std::string& v) { recorded = v; };
    resource archive = res("a.zip", 20000000, 42);
    EXPECT_EQ(getTargetVersion(archive), c.target) << c.edition << " " << c.env;
    EXPECT_EQ(installState().forceTarget, c.forceTargetAfter) << c.edition << " " << c.env;
    EXPECT_EQ(recorded, c.recordVersion) << c.edition << " " << c.env;
  }
  resetInstallValues();
  resetLauncherValues();
}

TEST(CheckBeforeLauncherStart, FetchesTheFilesOfTheABVersion) {
  resetInstallValues();
  launcherValues().editionKey = "Editor_Win64";
  ResourcesMessage current, ab;
  current.Version = "V";
  current.Resources = {res("V.7z", 20000000, 1)};
  ab.Version = "AB";
  ab.Resources = {res("AB.7z", 30000000, 2)};
  // The list source captures this pointer by reference and so returns whichever message it points
  // to at the time of the call. The A/B answer moves it from V to AB; a table built from the list
  // as it was before that question would hold V.7z and fail the test.
  const ResourcesMessage* held = &current;
  installSources().resourceList = [&] { return held; };
  installSources().currentEnv = [] { return std::string("online"); };
  // As the A/B switches do once they have checked the version with the resource service.
  installSources().handleSwitches = [&] {
    held = &ab;
    return std::string("AB");
  };
  JudgeUpdateMessage message;
  const auto table = CheckBeforeLauncherStart(paths::joinPath("/games", "Editor_Win64"), message);
  EXPECT_EQ(message.TargetVersion, "AB");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.count("AB.7z"), 1u);
  EXPECT_EQ(message.ResourceMap.size(), 1u);
  EXPECT_EQ(message.ZipFileRes.Path, "AB.7z");
  EXPECT_EQ(message.ZipFileRes.FileSize, 30000000);
  resetInstallValues();
  resetLauncherValues();
}

// Only name and free space matter to these rules, so the other fields are the same for each disk.
Storage disk(const std::string& name, std::uint64_t freeGiB) { return Storage{name, 500, freeGiB, "3"}; }

// The system disk's free space counts for a quarter more: 100 is weighed as 125, so another disk
// loses with 120 and wins with 130. At exactly 125 the order of the list decides. With an empty
// list, or when no disk has free space, the system disk is chosen even if it is not listed.
TEST(DefaultDisk, PrefersTheSystemDiskUnlessAnotherHasAQuarterMore) {
  const std::string sys = platform::systemDiskName();
  struct Case {
    std::vector<Storage> list;
    std::string chosen;
  } cases[] = {
      {{disk(sys, 100), disk("D:", 120)}, sys},
      {{disk(sys, 100), disk("D:", 130)}, "D:"},
      {{disk(sys, 100), disk("D:", 125)}, sys},  // equal weight: the first wins
      {{disk("D:", 125), disk(sys, 100)}, "D:"},
      {{}, sys},
      {{disk("D:", 0), disk("E:", 0)}, sys},
  };
  for (const auto& c : cases) {
    // Choosing a disk also records the names of the listed disks in shared state, one per entry,
    // and the folder rule further down reads them.
    resetDiskState();
    EXPECT_EQ(selectDefaultDiskOf(c.list), c.chosen);
    EXPECT_EQ(diskState().fixedDiskNames.size(), c.list.size());
  }
}

// Free space in GiB must be at least 9 and also more than size times factor plus one. For 2 GiB
// and factor 8 that is 2 * 8 + 1 = 17, so 18 is enough and 17 is not. The disk is found from the
// start of the path: "/home/u/g" belongs to "/home/" with 50 free and not to "/" with 5, while
// "/homework/g" belongs to "/", since the slash is part of the disk's name.
TEST(SpaceRule, NeedsMoreThanTheSizeAndNineGiB) {
  struct Case {
    std::vector<Storage> list;
    std::string path;
    std::uint64_t size, factor;
    bool room;
  } cases[] = {
      {{disk("C:", 9)}, "C:\\g\\Editor_Win64", GiB / 2, 1, true},   // 9 > 1 and at least 9
      {{disk("C:", 8)}, "C:\\g\\Editor_Win64", GiB / 2, 1, false},  // below the floor
      {{disk("C:", 18)}, "C:\\g\\a.zip", 2 * GiB, 8, true},         // 18 > 8 * 2 + 1
      {{disk("C:", 17)}, "C:\\g\\a.zip", 2 * GiB, 8, false},        // 17 is not more than 17
      {{disk("C:", 100)}, "c:\\g\\a.zip", 1, 1, false},             // lower-case drive: no entry, 0 free
      {{disk("C:", 100)}, "D:\\g\\a.zip", 1, 1, false},
      {{}, "D:\\g\\a.zip", 1ull << 62, 8, true},                    // no disks known: always room
      {{disk("C:", 100), disk("C:", 5)}, "C:\\g", 1, 1, false},     // the later query counts
      {{disk("C:", 5), disk("C:", 100)}, "C:\\g", 1, 1, true},
      {{disk("/", 5), disk("/home/", 50)}, "/home/u/g", GiB, 1, true},
      {{disk("/", 50), disk("/home/", 5)}, "/homework/g", GiB, 1, true},
      {{disk("C:", 100)}, "C:\\g", 1ull << 61, 8, false},  // 8 x 2^61 must not wrap to 0
  };
  for (const auto& c : cases) {
    resetDiskState();
    diskState().storageList = c.list;
    EXPECT_EQ(hasRoomFor(c.path, c.size, c.factor), c.room) << c.path << " size " << c.size;
  }
  resetDiskState();
}

// The rule depends on what was recorded before. Until a disk list is known, two characters are
// enough, even for a network share; afterwards the path has to begin with a recorded name, and
// "C:" alone will do.
TEST(FixedDiskFolderRule, AcceptsFoldersOnListedDisksOnly) {
  resetDiskState();
  EXPECT_TRUE(isOnFixedDisk("\\\\server\\share")) << "no disk list: anything of two characters";
  EXPECT_FALSE(isOnFixedDisk("D"));
  // Called for its side effect of recording C: and D:; the disk it chooses is not used.
  selectDefaultDiskOf({disk("C:", 10), disk("D:", 10)});
  EXPECT_TRUE(isOnFixedDisk("D:\\Games"));
  EXPECT_TRUE(isOnFixedDisk("C:"));
  EXPECT_FALSE(isOnFixedDisk("d:\\Games")) << "letter case counts";
  EXPECT_FALSE(isOnFixedDisk("Z:\\net"));
  EXPECT_FALSE(isOnFixedDisk("\\\\server\\share"));
  resetDiskState();
}

}  // namespace
}  // namespace launcher
