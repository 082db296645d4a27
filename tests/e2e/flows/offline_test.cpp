// A start without the services: the stand-in has stopped, launcherConfig.json says "offlineStart"
// (both samples do), and the installed version is offered and started as an up-to-date one.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "launcher_e2e.h"

namespace e2e {
namespace {

class Offline : public LauncherE2E {};

TEST_F(Offline, StoppedStandInOffersTheInstalledVersionAndYesStartsIt) {
  // The stand-in stops before the launcher starts; its port stays in the override file with nothing
  // listening.
  serve({});
  installLauncher(queltLook(), "Overseas_Editor_Win64");
  prepareInstall("1.0.0", "Overseas_Editor_Win64");
  const std::string base = server().base();
  server_.reset();
  const fs::path root = installRoot("Overseas_Editor_Win64");
  const auto before = fs::directory_iterator(root);
  std::vector<fs::path> entries(fs::begin(before), fs::end(before));

  // The box's own time-out stays far away: only the answer can start the game in time.
  startLauncher({}, {{"LAUNCHER_TEST_ENDING_BOX_MS", "60000"}});
  const std::string box = waitForBox("--name '^Network Error$'", 60s);
  ASSERT_FALSE(box.empty()) << launcherOutput();
  EXPECT_TRUE(waitForGame(1s).is_null()) << "nothing starts before the answer";
  EXPECT_GE(logPositions({"services unreachable"})[0], 0) << launcherOutput();
  answerBox(box);

  EXPECT_TRUE(waitForScreen("check", [&](const Screenshot& s) { return checkWindowShown(s); })) << launcherOutput();
  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  EXPECT_EQ(game["args"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"-NoLoadingScreen", "-RunType=1", "-ansimalloc", "-featureleveles31"}));
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());

  // The self-update check and the version request both went unanswered; nothing else was asked for.
  const auto asked = logPositions({"url: " + base + "/dev/zb/hotfix/common/api/versionDistribute",
                                   "get version message fail!url:" + base +
                                       "/online/resource/Shipping/GetVersion?name=Editor_Win64",
                                   "offline start of version 1.0.0", "Start CheckWindow"});
  EXPECT_GE(asked[0], 0) << launcherOutput();
  EXPECT_LT(asked[0], asked[1]);
  EXPECT_LT(asked[1], asked[2]);
  EXPECT_LT(asked[2], asked[3]);
  EXPECT_EQ(logPositions({"/resource/Shipping/Res"})[0], -1);
  EXPECT_EQ(logPositions({"Start Download Window!"})[0], -1);
  // Nothing was downloaded or recorded: the install root holds what it held, the versions unchanged.
  const auto after = fs::directory_iterator(root);
  std::vector<fs::path> now;
  for (const auto& entry : after) {
    if (entry.path().filename() != "ZembrialSaved") now.push_back(entry.path());  // the game's own folder
  }
  std::sort(entries.begin(), entries.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, entries);
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "release.txt"), "1.0.0");
}

}  // namespace
}  // namespace e2e
