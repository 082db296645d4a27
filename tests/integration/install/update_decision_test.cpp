// The update decision and the folder switch on real install roots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "install/check_editor.h"
#include "install/install_hooks.h"
#include "install/version_files.h"
#include "install_test_support.h"
#include "platform/folder_rename.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

// Runs the start-time update decision and the folder switch on install roots in temporary folders,
// with the services, windows and boxes replaced by lambdas. Installation sets up the root and the
// hooks, a test adds version files and game folders, CheckBeforeLauncherStart fills a
// JudgeUpdateMessage from them, and ProcessCheckBeforeLauncherStart then acts on that message. It
// returns when the game may start; when it opens a window the process ends with status 0, so those
// cases run in the child of EXPECT_EXIT. Hooks and install state are global, so only one
// Installation may be alive at a time.
constexpr const char* V = "1.0-20240102030405";
constexpr const char* W = "1.1-20240203040506";
// The three versions rise in both parts, the number before the dash and the 14 digits after it:
// Older, then V, then W.
constexpr const char* Older = "0.9-20231201000000";

// Start means that ProcessCheckBeforeLauncherStart returns; the other two mean that it calls the
// window hook of that name and the process ends.
enum class Outcome { Start, Update, Main };

// One install root and the services' answers around it.
struct Installation {
  TempDir dir;
  std::string root = (dir.path() / "Overseas_Editor_Win64").string();
  ResourcesMessage list;
  std::vector<std::string> tracked;

  // The resets come first because they would otherwise undo the settings made here. Several hooks
  // capture this, so the object must stay where it was built while they are installed.
  Installation(const std::string& edition, const std::string& env, const std::string& listVersion,
               const std::string& ab) {
    resetInstallValues();
    resetLauncherValues();
    launcherValues().editionKey = edition;
    fs::create_directories(root);
    list.Version = listVersion;
    resource archive;
    archive.Path = "pkg/game.7z";
    archive.FileSize = 20000000;
    // The player rows depend on this id: their expected target is the list version followed by it,
    // so "P" and 3 give "P3".
    archive.Id = 3;
    list.Resources = {archive};
    // Hands out a pointer to the member, so a test that changes list after construction changes
    // what later queries see.
    installSources().resourceList = [this] { return &list; };
    installSources().currentEnv = [env] { return env; };
    installSources().handleSwitches = [ab] { return ab; };
    installSources().postTracking = [this](std::string_view kind, std::string_view result) {
      tracked.push_back(std::string(kind) + "=" + std::string(result));
    };
    // The hook runs in the child of EXPECT_EXIT, where stderr is the output the test can match;
    // the line therefore names both the window and the target version.
    windowHooks().Update = [](JudgeUpdateMessage& m) { std::fprintf(stderr, "WINDOW Update %s\n", m.TargetVersion.c_str()); };
    windowHooks().MainWindows = [](JudgeUpdateMessage& m) {
      std::fprintf(stderr, "WINDOW Main %s\n", m.TargetVersion.c_str());
    };
    // A box nobody expected would end the test process with status 0, which looks like a pass.
    noticeSettings().present = [](std::string_view text, std::string_view, platform::BoxButtons) -> platform::BoxAnswer {
      std::fprintf(stderr, "unexpected box: %s\n", std::string(text).c_str());
      std::abort();
    };
  }

  // For outcomes that must return: a window would end the process with status 0.
  void windowsMustNotOpen() {
    windowHooks().Update = windowHooks().MainWindows = [](JudgeUpdateMessage&) {
      std::fprintf(stderr, "unexpected window\n");
      std::abort();
    };
  }
  // The body runs before the members are destroyed, so the resets happen while list and tracked,
  // which the hooks point into, still exist.
  ~Installation() {
    noticeSettings() = NoticeSettings{};
    resetInstallValues();
    resetLauncherValues();
  }

  // A game folder at `relative` whose marker file names the version it holds.
  void gameFolder(const std::string& relative, const std::string& holds) const {
    // The marker moves along with its folder, so after a switch it shows whose contents ended up
    // under which name.
    dir.write("Overseas_Editor_Win64/" + relative + "/marker", holds);
  }
  std::string marker(const std::string& relative) const {
    return readFile(fs::path(root) / relative / "marker");
  }
};

// Designated initializers have to follow the order of these fields, so a new field must be placed
// with the rows below in mind.
struct Row {
  const char* name;
  std::string edition = "Overseas_Editor_Win64";
  std::string env = "test";
  std::string ab{};
  std::string listVersion = V;
  std::optional<std::string> last{}, active{};  // last.json, version.config; nullopt: no file
  // A row that leaves this out gets Start, the enumerator with value zero.
  Outcome outcome;
  std::string tracked{};  // "" when nothing is posted
  std::string targetVersion = V;
};

// Stamps matter only for online and meta without an A/B version. With Older listed and V
// installed, 20231201000000 is behind 20240102030405, so the game starts although the versions
// differ; the same versions with an A/B version, or in the test environment, lead to Update. Equal
// stamps, or versions too short to hold one, do not prevent the update. Without last.json the
// outcome is Main.
TEST(UpdateDecision, DecisionRows) {
  const Row rows[] = {
      {.name = "first start", .outcome = Outcome::Main, .tracked = "zb_version_com=false"},
      {.name = "up to date", .last = V, .active = V, .outcome = Outcome::Start, .tracked = "zb_version_com=true"},
      {.name = "last.json without version.config",
       .last = V,
       .outcome = Outcome::Update,
       .tracked = "zb_version_com=false"},
      {.name = "older install", .last = Older, .active = Older, .outcome = Outcome::Update,
       .tracked = "zb_version_com=false"},
      {.name = "online, no A/B version, installed stamp newer",
       .env = "online", .listVersion = Older, .last = V, .active = V,
       .outcome = Outcome::Start, .tracked = "zb_version_com=false", .targetVersion = Older},
      {.name = "online, A/B version given, installed stamp newer",
       .env = "online", .ab = Older, .last = V, .active = V,
       .outcome = Outcome::Update, .tracked = "zb_version_com=false", .targetVersion = Older},
      {.name = "same stamps still update", .env = "online", .listVersion = "2.0-20240102030405", .last = V,
       .active = V, .outcome = Outcome::Update, .tracked = "zb_version_com=false",
       .targetVersion = "2.0-20240102030405"},
      {.name = "versions shorter than 14 bytes", .env = "online", .listVersion = "1.0", .last = "2.0",
       .active = "2.0", .outcome = Outcome::Update, .tracked = "zb_version_com=false", .targetVersion = "1.0"},
      {.name = "meta without A/B version compares stamps like online", .env = "meta", .listVersion = Older,
       .last = V, .active = V, .outcome = Outcome::Start, .tracked = "zb_version_com=false", .targetVersion = Older},
      {.name = "other environments update to any other version", .env = "test", .listVersion = Older, .last = V,
       .active = V, .outcome = Outcome::Update, .tracked = "zb_version_com=false", .targetVersion = Older},
      {.name = "player: target is version and id, nothing tracked", .edition = "Mobile_Win64",
       .listVersion = "P", .last = "P3", .active = "P3", .outcome = Outcome::Start, .targetVersion = "P3"},
      {.name = "player first start", .edition = "Mobile_Win64", .listVersion = "P", .outcome = Outcome::Main,
       .targetVersion = "P3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation install(row.edition, row.env, row.listVersion, row.ab);
    if (row.last) {
      ASSERT_TRUE(CreateVersionMessageFile(install.root + "/last.json", *row.last).ok());
    }
    // Unlike last.json, which lies in the root, version.config lies inside the game folder.
    if (row.active) install.dir.write("Overseas_Editor_Win64/WindowsNoEditor/version.config", *row.active);

    JudgeUpdateMessage message;
    // Has to run before ProcessCheckBeforeLauncherStart: it fills the message that call acts on
    // and sets installState().lastVersion. The returned table has one entry because the list holds
    // one archive.
    const auto table = CheckBeforeLauncherStart(install.root, message);
    EXPECT_EQ(message.TargetVersion, row.targetVersion);
    EXPECT_EQ(message.ZipFileRes.Path, "pkg/game.7z");
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(installState().lastVersion, row.last.value_or(""));

    switch (row.outcome) {
      case Outcome::Start:
        install.windowsMustNotOpen();
        ProcessCheckBeforeLauncherStart(message);
        // The flag stays true when the game simply starts; on the way to the Update window it
        // becomes false, which UpdateWindowMarksTheRunAsUpdate checks.
        EXPECT_EQ(installState().isFirstInstall, true);
        break;
      case Outcome::Update:
        EXPECT_EXIT(ProcessCheckBeforeLauncherStart(message), ::testing::ExitedWithCode(0),
                    "WINDOW Update " + row.targetVersion);
        break;
      case Outcome::Main:
        EXPECT_EXIT(ProcessCheckBeforeLauncherStart(message), ::testing::ExitedWithCode(0),
                    "WINDOW Main " + row.targetVersion);
        break;
    }
    // Whatever the child of EXPECT_EXIT appends to tracked is lost with it, so the posts are
    // counted only for rows processed in this process.
    if (row.outcome == Outcome::Start) {
      ASSERT_EQ(install.tracked.size(), row.tracked.empty() ? 0u : 1u);
      if (!row.tracked.empty()) {
        EXPECT_EQ(install.tracked[0], row.tracked);
      }
    }
  }
}

TEST(UpdateDecision, UpdateWindowMarksTheRunAsUpdate) {
  Installation install("Overseas_Editor_Win64", "test", V, "");
  ASSERT_TRUE(CreateVersionMessageFile(install.root + "/last.json", Older).ok());
  // Replaces the constructor's hook. The flag is printed from inside the hook because a change
  // made in the child never reaches this process.
  windowHooks().Update = [](JudgeUpdateMessage&) {
    std::fprintf(stderr, "first install: %d\n", installState().isFirstInstall ? 1 : 0);
  };
  JudgeUpdateMessage message;
  CheckBeforeLauncherStart(install.root, message);
  EXPECT_EXIT(ProcessCheckBeforeLauncherStart(message), ::testing::ExitedWithCode(0), "first install: 0");
}

TEST(UpdateDecision, EnvironmentSubfolderIsTheRoot) {
  // The capital T is deliberate: the expected folder is "test", so the environment name has to be
  // lower-cased before it is joined to the root.
  Installation install("Overseas_Editor_Win64", "Test", V, "");
  installSources().envSubfolder = [] { return true; };
  const std::string folder = install.root;
  fs::create_directories(folder + "/test");
  ASSERT_TRUE(CreateVersionMessageFile(folder + "/test/last.json", V).ok());
  JudgeUpdateMessage message;
  CheckBeforeLauncherStart(folder, message);
  EXPECT_EQ(message.DestRootPath, paths::joinPath(folder, "test"));
  EXPECT_EQ(message.LastFileCacheVersion, V);
}

// The switch moves the active folder out to a folder named after its version, moves W in as
// WindowsNoEditor and records W in both version files. The parking name comes from version.config,
// not from last.json: last.json says V in both rounds, yet without version.config the old folder
// is deleted instead of parked.
TEST(FolderSwitch, ParkedTargetBecomesTheGameFolder) {
  for (const bool withVersionConfig : {true, false}) {
    SCOPED_TRACE(withVersionConfig ? "with version.config" : "without version.config");
    Installation install("Overseas_Editor_Win64", "test", W, "");
    ASSERT_TRUE(CreateVersionMessageFile(install.root + "/last.json", V).ok());
    install.gameFolder("WindowsNoEditor", V);
    if (withVersionConfig) install.dir.write("Overseas_Editor_Win64/WindowsNoEditor/version.config", V);
    // The target already lies unpacked in the root under its version name, which is what sets
    // RemoteVersionDirExist.
    install.gameFolder(W, W);

    JudgeUpdateMessage message;
    CheckBeforeLauncherStart(install.root, message);
    EXPECT_TRUE(message.RemoteVersionDirExist);
    install.windowsMustNotOpen();
    ProcessCheckBeforeLauncherStart(message);  // returns: the switched-in version starts

    EXPECT_EQ(install.marker("WindowsNoEditor"), W);
    EXPECT_FALSE(fs::exists(fs::path(install.root) / W));
    if (withVersionConfig) {
      EXPECT_EQ(install.marker(V), V) << "the active version is parked under its name";
    } else {
      EXPECT_FALSE(fs::exists(fs::path(install.root) / V)) << "an unknown active version is deleted";
    }
    // The folder of W came without a version.config, so this value can only have been written
    // during the switch.
    EXPECT_EQ(getPtrCacheVersion(install.root), W);
    EXPECT_EQ(getLastVersion(install.root), W);
    EXPECT_EQ(install.tracked, std::vector<std::string>{"zb_version_com=false"});
  }
}

TEST(FolderSwitch, BlockedParkingIsRetriedAfterOk) {
  Installation install("Overseas_Editor_Win64", "test", W, "");
  ASSERT_TRUE(CreateVersionMessageFile(install.root + "/last.json", V).ok());
  install.gameFolder("WindowsNoEditor", V);
  install.dir.write("Overseas_Editor_Win64/WindowsNoEditor/version.config", V);
  install.gameFolder(W, W);
  install.gameFolder(V, "stale copy of V");  // blocks parking until the user clears it

  std::vector<std::string> asked;
  // Takes the place of the aborting box. It clears the blocking folder before answering Ok, so the
  // next attempt succeeds and the question is asked once.
  noticeSettings().present = [&](std::string_view text, std::string_view caption, platform::BoxButtons buttons) {
    asked.push_back(std::string(caption) + "|" + std::string(text));
    EXPECT_EQ(buttons, platform::BoxButtons::OkCancel);
    fs::remove_all(fs::path(install.root) / V);
    return platform::BoxAnswer::Ok;
  };
  JudgeUpdateMessage message;
  CheckBeforeLauncherStart(install.root, message);
  SwitchWindowsNoEditor(message);

  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Error|Files are being used by another process, please close " +
                         paths::joinPath(install.root, "WindowsNoEditor") + " first!");
  // The marker says V and not "stale copy of V", so the folder here is the one that was active.
  EXPECT_EQ(install.marker(V), V);
  EXPECT_EQ(install.marker("WindowsNoEditor"), W);
}

TEST(RenameFileDir, CancelEndsWithStatusZero) {
  TempDir dir;
  resetLauncherValues();
  // This edition gets the Chinese texts, while the Overseas edition of the previous test gets the
  // English ones.
  launcherValues().editionKey = "Editor_Win64";
  const std::string source = (dir.path() / "missing").string();
  noticeSettings().present = [](std::string_view text, std::string_view caption, platform::BoxButtons) {
    std::fprintf(stderr, "ASKED %s|%s\n", std::string(caption).c_str(), std::string(text).c_str());
    return platform::BoxAnswer::Cancel;
  };
  // The source does not exist, so the rename fails and the box appears. The bar is escaped because
  // it would otherwise mean alternation in the pattern, and .* stands for the temporary path.
  EXPECT_EXIT(RenameFileDir(source, (dir.path() / "dest").string()), ::testing::ExitedWithCode(0),
              "ASKED 错误\\|相关文件正在被占用，请先关闭 .*missing！");
  noticeSettings() = NoticeSettings{};
  resetLauncherValues();
}

// The source is missing for the first three attempts, each followed by a question; the third
// answer comes after the folder was made, so the fourth attempt succeeds.
TEST(RenameFileDir, RetriesAsLongAsTheUserSaysOk) {
  TempDir dir;
  const auto source = dir.path() / "src";
  int asked = 0;
  noticeSettings().present = [&](std::string_view, std::string_view, platform::BoxButtons) {
    if (++asked == 3) fs::create_directories(source);  // the user closed what held it
    return platform::BoxAnswer::Ok;
  };
  RenameFileDir(source.string(), (dir.path() / "dst").string());
  // The hook refers to locals of this test and no Installation is there to remove it, so it has to
  // go before the test returns.
  noticeSettings() = NoticeSettings{};
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(fs::is_directory(dir.path() / "dst"));
}

// The first target leads out of the root, while "" and "." name the root itself; a switch that
// accepted those would be moving the whole install.
TEST(InstallRootSafety, TargetVersionsOutsideTheRootAreNeverTouched) {
  for (const std::string target : {"../outside", "", "."}) {
    SCOPED_TRACE("target \"" + target + "\"");
    Installation install("Overseas_Editor_Win64", "test", target, "");
    // Declared after install, so the log file is given up before the temporary folder that holds
    // it is removed.
    testing::LogCapture log(install.dir);
    install.dir.write("outside/marker", "keep");
    ASSERT_TRUE(CreateVersionMessageFile(install.root + "/last.json", V).ok());
    install.gameFolder("WindowsNoEditor", V);

    JudgeUpdateMessage message;
    CheckBeforeLauncherStart(install.root, message);
    EXPECT_FALSE(message.RemoteVersionDirExist);
    EXPECT_NE(log.text().find("refused path"), std::string::npos);
    SwitchWindowsNoEditor(message);  // called anyway: must refuse, not move anything
    EXPECT_EQ(readFile(install.dir.path() / "outside/marker"), "keep");
    EXPECT_EQ(install.marker("WindowsNoEditor"), V);
    EXPECT_TRUE(fs::exists(install.root));
  }
}

TEST(InstallRootSafety, ArchivesOutsideTheRootStayListedForTheDownloadToRefuse) {
  Installation install("Overseas_Editor_Win64", "test", V, "");
  resource escaping;
  escaping.Path = "../../evil.zip";
  escaping.FileSize = 20000000;
  install.list.Resources.push_back(escaping);
  // Dropped here, the install would go on without its package and unpack the root itself.
  const auto table = getNeedDownloadFiles();
  // The table is keyed by the path exactly as the list gives it, without resolving the ".." parts.
  EXPECT_EQ(table.count("../../evil.zip"), 1u);
  EXPECT_EQ(table.count("pkg/game.7z"), 1u);
  EXPECT_FALSE(fs::exists(install.dir.path() / "evil.zip"));
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

TEST(RenamePath, NeverReplacesAnExistingDestination) {
  TempDir dir;
  fs::create_directories(dir.path() / "src");
  dir.write("src/marker", "moved");
  fs::create_directories(dir.path() / "empty");
  // POSIX rename replaces an empty directory without complaint, so the destination is left empty
  // here to show that renamePath itself refuses.
  EXPECT_FALSE(platform::renamePath((dir.path() / "src").string(), (dir.path() / "empty").string()).ok());
  EXPECT_TRUE(fs::exists(dir.path() / "src/marker"));
  ASSERT_TRUE(platform::renamePath((dir.path() / "src").string(), (dir.path() / "new").string()).ok());
  EXPECT_EQ(readFile(dir.path() / "new/marker"), "moved");
}

}  // namespace
}  // namespace launcher
