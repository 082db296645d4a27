// The player edition: started by a web page with a link, started without one (its web start page
// opens in the browser), and its first install, which ends on the web start page too.
#include <gtest/gtest.h>

#include "launcher_e2e.h"

namespace e2e {
namespace {

constexpr const char* kPlayer = "Mobile_Win64";
const std::vector<std::string> kPlayerArgs = {"-NoLoadingScreen", "-ansimalloc", "-featureleveles31"};

// The player's installed version is the service's version followed by the archive's id: 1.0.0 with
// archive 7 is "1.0.07". The archive (17 MiB) is listed but never fetched.
const std::string kListedState = R"({"current": {"online": {"Mobile_Win64": "1.0.0"}},
    "versions": {"Mobile_Win64": {"1.0.0": {"resources": [{"id": 7, "path": "1.0.0.7z", "ossKey": "unused",
        "fileSize": 17825792, "sha1": "unused"}]}}}})";

class Player : public LauncherE2E {
 protected:
  // What the recording browser was given: the stand-in's start page, through the override file.
  std::string startPage(const std::string& version) {
    return server().base() + "/start?environment=quelt-online-oversea&source=1&metaverseEngineVersion=" + version +
           "\n";
  }
};

TEST_F(Player, LinkIsDecodedAndPassedToThePlayer) {
  serve({}, kListedState);
  installLauncher(queltLook(), kPlayer);
  prepareInstall("1.0.07", kPlayer);
  startLauncher({"qv%3A%2F%2Froom%3Fid%3D42+now"}, recordingBrowserEnv());
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  EXPECT_TRUE(waitForScreen("check", [&](const Screenshot& s) { return checkWindowShown(s); })) << launcherOutput();
  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  std::vector<std::string> args = {(installRoot(kPlayer) / "WindowsNoEditor" / "ZembrialMobile").string(),
                                   "qv://room?id=42 now"};
  args.insert(args.end(), kPlayerArgs.begin(), kPlayerArgs.end());
  EXPECT_EQ(game["args"].get<std::vector<std::string>>(), args);
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  EXPECT_EQ(browserOpened(), "") << "a link starts the player, not the web page";
  EXPECT_EQ(servedBytes(), 0);
  EXPECT_TRUE(trackingKinds().empty()) << "the player sends no update-check record";
}

TEST_F(Player, WithoutALinkTheWebStartPageOpens) {
  serve({}, kListedState);
  installLauncher(queltLook(), kPlayer);
  prepareInstall("1.0.07", kPlayer);
  startLauncher({}, recordingBrowserEnv());
  const auto status = waitForEnd(60s);
  ASSERT_TRUE(status.has_value()) << launcherOutput();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(browserOpened(), startPage("1.0.0")) << launcherOutput();
  EXPECT_TRUE(waitForGame(3s).is_null()) << "nothing is started";
  EXPECT_EQ(servedBytes(), 0);
  EXPECT_TRUE(trackingKinds().empty());
}

TEST_F(Player, FirstInstallEndsOnTheWebStartPage) {
  serve({"--publish", versionFolder("1.0.0").string(), "--version", "1.0.0", "--name", kPlayer});
  installLauncher(queltLook(), kPlayer);
  startLauncher({}, recordingBrowserEnv());
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("1-main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
  })) << launcherOutput();
  tap(centre("mw_startButton"));
  const auto status = waitForEnd(120s);
  ASSERT_TRUE(status.has_value()) << launcherOutput();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(browserOpened(), startPage("1.0.0")) << launcherOutput();
  EXPECT_TRUE(waitForGame(1s).is_null()) << "the web page starts the player, not the launcher";

  // The only archive the stand-in published has id 1.
  const fs::path root = installRoot(kPlayer);
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.01");
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "release.txt"), "1.0.0");
  EXPECT_TRUE(fs::exists(root / "WindowsNoEditor" / "ZembrialMobile"));
  EXPECT_EQ(testing_support::readFile(installCacheFile(kPlayer)), defaultInstallFolder().string());
  const auto windows = logPositions({"Start Download Window!", "Start VerifyWindow", "Start CheckWindow"});
  EXPECT_GE(windows[0], 0);
  EXPECT_LT(windows[0], windows[1]);
  EXPECT_EQ(windows[2], -1) << "the player's install ends without the check window";
  // The folder choice is posted from a task of its own, long before the download ends.
  EXPECT_EQ(trackingKinds(), (std::vector<std::string>{"zb_choose_player", "zb_download_player",
                                                       "zb_unpackage_player", "zb_verification_player"}));
}

}  // namespace
}  // namespace e2e
