// A person's first install, an up-to-date start, a closed main window and unreachable services.
#include <gtest/gtest.h>

#include "launcher_e2e.h"

namespace e2e {
namespace {

constexpr const char* kArchivePath = "/cdn/Editor_Win64/1.0.0/1.0.0.7z";
const std::vector<std::string> kDefaultGameArgs = {"-NoLoadingScreen", "-RunType=1", "-ansimalloc",
                                                   "-featureleveles31"};

class FirstInstall : public LauncherE2E, public testing::WithParamInterface<const Look*> {};

TEST_P(FirstInstall, MainDownloadUnpackCheckThenTheGame) {
  const Look& look = *GetParam();
  // The bar moves by 10 MiB at a time: 25 MiB show it at two fills before the end. The download
  // is slowed so that a person (and the screenshots) can see it.
  serve({"--publish", versionFolder("1.0.0", 25).string(), "--version", "1.0.0", "--fault",
         std::string(kArchivePath) + ":slow=60"});
  installLauncher(look);
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();

  // The main window: icon and start button in their pictures' orange, at their layout places.
  ASSERT_TRUE(waitForScreen("1-main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26} && pixel(s, "mw_icon", 20, 6) == Rgb{240, 140, 26};
  })) << launcherOutput();
  EXPECT_FALSE(fs::exists(installCacheFile())) << "nothing is written before the start tap";
  tap(centre("mw_startButton"));

  // The download window: the bar fills from the left over its background, and goes on filling.
  double first = 0;
  ASSERT_TRUE(waitForScreen("2-download", [&](const Screenshot& s) {
    first = barFill(s);
    return first > 0 && first < 0.9 && pixel(s, "dw_progressBar", 590, 6) == look.barBackground;
  })) << launcherOutput();
  EXPECT_TRUE(waitForScreen("2-download-later", [&](const Screenshot& s) { return barFill(s) > first; }))
      << "the bar did not advance from " << first;

  // The check window: the bar is gone; outside R58 the dots stand at (300, 240).
  ASSERT_TRUE(waitForScreen("4-check", [&](const Screenshot& s) { return checkWindowShown(s); })) << launcherOutput();

  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  EXPECT_EQ(game["args"].get<std::vector<std::string>>(), kDefaultGameArgs);
  EXPECT_EQ(game["cwd"], appDir().string()) << "the game inherits the launcher's working folder";
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());

  // What a finished install leaves: the version files, the cache file, the unpacked game, no archive.
  const fs::path root = installRoot();
  EXPECT_EQ(testing_support::readFile(installCacheFile()), defaultInstallFolder().string());
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0");
  const auto last = nlohmann::json::parse(testing_support::readFile(root / "last.json"), nullptr, false);
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(last["version"], "1.0.0");
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "release.txt"), "1.0.0");
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "content.pak").size(), 25u << 20);
  EXPECT_FALSE(fs::exists(root / "1.0.0.7z")) << "the archive goes after a good unpack";

  // The windows in their order, and the records the stand-in received in theirs.
  const auto windows = logPositions({"Start Download Window!", "Start VerifyWindow", "Start CheckWindow"});
  EXPECT_GE(windows[0], 0) << launcherOutput();
  EXPECT_LT(windows[0], windows[1]);
  EXPECT_LT(windows[1], windows[2]);
  // Without a remembered folder the start-up goes straight to the main window: no "zb_version_com".
  EXPECT_EQ(trackingKinds(), (std::vector<std::string>{"zb_install_launcher", "zb_download_package", "zb_unpackage",
                                                       "zb_local_verification"}));
  const auto posts = server().records("tracking");
  ASSERT_FALSE(posts.empty());
  EXPECT_NE(posts[0]["body"].get<std::string>().find(R"("event":"install")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothLooks, FirstInstall, testing::Values(&r58Look(), &queltLook()),
                         [](const auto& info) { return std::string(info.param->name); });

class Flows : public LauncherE2E {};

// How a person starts a program from a shell: through a path relative to the working folder.
struct RelativeStart {
  const char* name;
  const char* program;
  const char* workingDir;  // under the test's folder; the launcher lives in launcher/app
};

void PrintTo(const RelativeStart& c, std::ostream* os) { *os << c.name; }

class StartedRelatively : public LauncherE2E, public testing::WithParamInterface<RelativeStart> {};

TEST_P(StartedRelatively, TheProposedFolderIsRealAndTheFirstInstallSucceeds) {
  const RelativeStart& c = GetParam();
  serve({"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0"});
  installLauncher(queltLook());
  fs::create_directories(dir_.path() / c.workingDir);
  startLauncher({}, {}, c.program, c.workingDir);
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  })) << launcherOutput();
  tap(centre("mw_startButton"));

  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  // The folder beside the launcher's own, as an absolute path, whatever the working folder was.
  EXPECT_EQ(testing_support::readFile(installCacheFile()), defaultInstallFolder().string());
  EXPECT_EQ(testing_support::readFile(installRoot() / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(logPositions({"not on a local fixed disk"})[0], -1) << launcherOutput();
}

INSTANTIATE_TEST_SUITE_P(Paths, StartedRelatively,
                         testing::Values(RelativeStart{"FromItsOwnFolder", "./launcher", "launcher/app"},
                                         RelativeStart{"FromASiblingFolder", "../app/launcher", "launcher/sibling"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A resource list whose archive path leaves the install root: a failed download from the start.
class RefusedArchivePath : public LauncherE2E, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedArchivePath, IsAFailedDownloadAndNothingRunsOnIt) {
  const std::string path = GetParam();
  serve({}, R"({"current": {"online": {"Editor_Win64": "1.0.0"}}, "versions": {"Editor_Win64": {"1.0.0":
             {"resources": [{"id": 1, "path": ")" + path + R"(", "ossKey": "unused", "fileSize": 17825792,
             "sha1": "unused"}]}}}})");
  installLauncher(queltLook());
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  })) << launcherOutput();
  tap(centre("mw_startButton"));

  const auto status = waitForEnd(30s);
  ASSERT_TRUE(status.has_value()) << launcherOutput();
  EXPECT_EQ(*status, 1);
  const std::string log = launcherOutput();
  EXPECT_NE(log.find("refused path \"" + path + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("it must stay inside the install root " + installRoot().string()), std::string::npos) << log;
  EXPECT_EQ(logPositions({"Start VerifyWindow"})[0], -1) << "nothing after the download runs";
  EXPECT_EQ(logPositions({"unZip file:"})[0], -1) << "the archiver is never started";
  EXPECT_EQ(logPositions({"7z calculate CRC"})[0], -1);
  EXPECT_EQ(servedBytes(), 0);
  EXPECT_EQ(trackingKinds(), (std::vector<std::string>{"zb_install_launcher", "zb_download_package"}));
  const auto posts = server().records("tracking");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(posts[1]["body"].get<std::string>().find(R"("result":"false")"), std::string::npos) << posts[1]["body"];
  EXPECT_TRUE(waitForGame(1s).is_null());
  EXPECT_FALSE(fs::exists(defaultInstallFolder() / "escape.7z"));
  EXPECT_FALSE(fs::exists(dir_.path() / "x.7z"));
}

INSTANTIATE_TEST_SUITE_P(Paths, RefusedArchivePath,
                         testing::Values("../escape.7z", "/escape.7z", "WindowsNoEditor/../../x.7z"));

TEST_F(Flows, UpToDateShowsTheCheckWindowAndStartsTheGame) {
  serve({"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0"});
  installLauncher(queltLook());
  prepareInstall("1.0.0");
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  EXPECT_TRUE(waitForScreen("check", [&](const Screenshot& s) {
    return pixel(s, "cw_icon", 20, 6) == Rgb{240, 140, 26} &&
           !(pixel(s, "cw_window", 304, 244) == queltLook().background);
  })) << launcherOutput();
  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  EXPECT_EQ(game["args"].get<std::vector<std::string>>(), kDefaultGameArgs);
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  EXPECT_EQ(servedBytes(), 0) << "nothing was downloaded";
  EXPECT_EQ(logPositions({"Start Download Window!"})[0], -1);
  EXPECT_EQ(trackingKinds(), std::vector<std::string>{"zb_version_com"});
}

TEST_F(Flows, ClosingTheMainWindowEndsWithZeroAndStartsNothing) {
  serve({"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0"});
  installLauncher(r58Look());
  startLauncher();
  const std::string window = launcherWindow();
  ASSERT_FALSE(window.empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  }));
  // The close picture stands at the right end of the title bar.
  const Point origin = windowOrigin(window);
  tap({origin.x + 640 - 17, origin.y + 16});
  const auto status = waitForEnd(20s);
  ASSERT_TRUE(status.has_value()) << "closing the main window ends the launcher";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(waitForGame(3s).is_null());
  EXPECT_EQ(servedBytes(), 0);
  EXPECT_FALSE(fs::exists(installCacheFile()));
  EXPECT_FALSE(fs::exists(defaultInstallFolder()));
}

// The archiver fails (as on a disk that filled up): the player is told, no game starts from the
// half-made folder, nothing is recorded, and the next start unpacks the kept archive without
// fetching it again.
TEST_F(Flows, FailedUnpackIsToldStartsNoGameAndTheNextStartFinishesWithoutADownload) {
  serve({"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0"});
  installLauncher(queltLook());
  const fs::path archiver = appDir() / "resources" / "bin" / "7z";
  const fs::path realArchiver = dir_.path() / "7z.real";
  fs::copy_symlink(archiver, realArchiver);
  fs::remove(archiver);
  dir_.write("launcher/app/resources/bin/7z", "#!/bin/sh\necho 'ERROR: made up for the test' >&2\nexit 2\n");
  fs::permissions(archiver, fs::perms::owner_all);

  // The box's own time-out stays far away: only the answer can end the launcher in time.
  startLauncher({}, {{"LAUNCHER_TEST_ENDING_BOX_MS", "60000"}});
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("1-main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  })) << launcherOutput();
  tap(centre("mw_startButton"));
  const std::string box = waitForBox("--name '^解压错误$'", 60s);
  ASSERT_FALSE(box.empty()) << launcherOutput();
  answerBox(box);
  const auto status = waitForEnd(20s);
  ASSERT_TRUE(status.has_value()) << "the answered box ends the launcher";
  EXPECT_EQ(*status, 1);
  EXPECT_TRUE(waitForGame(2s).is_null()) << "no game from a folder that failed to unpack";
  const fs::path root = installRoot();
  EXPECT_TRUE(fs::exists(root / "1.0.0.7z")) << "the archive stays for the next start";
  EXPECT_FALSE(fs::exists(root / "last.json"));
  EXPECT_FALSE(fs::exists(root / "WindowsNoEditor" / "version.config"));
  EXPECT_GE(logPositions({"unzip zip failed, error: exit status 2: ERROR: made up for the test"})[0], 0)
      << launcherOutput();
  EXPECT_EQ(logPositions({"Start CheckWindow"})[0], -1);
  const long long fetched = servedBytes();

  // The archiver back in place: the main window again, and one tap finishes the install.
  fs::remove(archiver);
  fs::copy_symlink(realArchiver, archiver);
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("2-main-again", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  })) << launcherOutput();
  tap(centre("mw_startButton"));
  ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  EXPECT_EQ(servedBytes(), fetched) << "the kept archive was not fetched again";
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "release.txt"), "1.0.0");
  EXPECT_FALSE(fs::exists(root / "1.0.0.7z"));
}

// A folder that cannot be made or written is refused like one on a foreign disk: notice 1, nothing
// written, the main window stays, and the next tap installs once the folder can be made.
TEST_F(Flows, AFolderThatCannotBeWrittenIsRefusedWithNotice1AndTheMainWindowStays) {
  serve({"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0"});
  installLauncher(queltLook());
  dir_.write(queltLook().folder, "a file where the proposed folder would be made");
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("1-main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  })) << launcherOutput();
  tap(centre("mw_startButton"));
  const std::string box = waitForBox("--classname zenity");
  ASSERT_FALSE(box.empty()) << launcherOutput();
  EXPECT_EQ(xdotool("getwindowname " + box), "Brellow编辑器\n");
  answerBox(box);
  EXPECT_FALSE(waitForEnd(2s).has_value()) << "the main window stays after the informing notice";
  EXPECT_GE(logPositions({"install folder \"" + defaultInstallFolder().string() + "\" refused: cannot make the folder"})[0],
            0)
      << launcherOutput();
  EXPECT_FALSE(fs::exists(installCacheFile())) << "a refused folder is not remembered";
  EXPECT_EQ(servedBytes(), 0);

  fs::remove(defaultInstallFolder());
  tap(centre("mw_startButton"));
  ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  EXPECT_EQ(testing_support::readFile(installRoot() / "WindowsNoEditor" / "version.config"), "1.0.0");
}

TEST_F(Flows, UnreachableVersionServiceRaisesTheNetworkNoticeAndEndsWithOne) {
  // The launcher's own update query (to the API of the launcher's environment, "dev" in the sample)
  // is answered: nothing newer. The resource service of the game's environment is unreachable.
  serve({});
  installLauncher(queltLook(), "Overseas_Editor_Win64");
  dir_.write("launcher/app/services.override.json", R"({"base": ")" + server().base() +
                                                        R"(", "overseasApiBase": {"dev": ")" + server().base() +
                                                        R"(/dev", "online": ")" + testing_support::deadBase() + R"("}})");
  // The box's own time-out stays far away: only the answer can end the launcher in time.
  startLauncher({}, {{"LAUNCHER_TEST_ENDING_BOX_MS", "60000"}});
  const std::string box = waitForBox("--name '^Network Error$'");
  ASSERT_FALSE(box.empty()) << launcherOutput();
  answerBox(box);
  const auto status = waitForEnd(20s);
  ASSERT_TRUE(status.has_value()) << "the answered box ends the launcher";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(server().records("distribute").size(), 1u);
  EXPECT_TRUE(server().records("query").empty());
  EXPECT_NE(launcherOutput().find("get version message fail!url:" + testing_support::deadBase() +
                                   "/resource/Shipping/GetVersion?name=Editor_Win64"),
            std::string::npos)
      << launcherOutput();
  EXPECT_TRUE(waitForGame(1s).is_null());
}

}  // namespace
}  // namespace e2e
