// Updates of an installed version: the update window of an A/B group in its forced and optional
// forms, accepted or cancelled, and a parked version switched in without a download.
#include <gtest/gtest.h>

#include "launcher_e2e.h"

namespace e2e {
namespace {

const Rgb kOrange{240, 140, 26};
const Rgb kCancelGrey{90, 90, 90};
// A state file that makes `version` current and lists an archive of 17 MiB for it that is never
// fetched; `more` adds keys.
std::string listedState(const std::string& version, const std::string& more = "") {
  return R"({"current": {"online": {"Editor_Win64": ")" + version + R"("}}, "versions": {"Editor_Win64": {")" +
         version + R"(": {"resources": [{"id": 1, "path": ")" + version + R"(.7z", "ossKey": "unused", "fileSize":
         17825792, "sha1": "unused"}]}}})" + (more.empty() ? "" : ", " + more) + "}";
}

nlohmann::json lastJson(const fs::path& root) {
  return nlohmann::json::parse(testing_support::readFile(root / "last.json"), nullptr, false);
}

struct AbCase {
  const char* name;
  const Look* look;
  const char* switchKey;  // the A/B switch whose group names 2.0.0
  bool forced;            // the update window's form
  bool accept;            // update tapped; else cancel
};

void PrintTo(const AbCase& c, std::ostream* os) { *os << c.name; }

class AbUpdate : public LauncherE2E, public testing::WithParamInterface<AbCase> {};

TEST_P(AbUpdate, UpdateWindowThenTheChosenVersionStarts) {
  const AbCase& c = GetParam();
  // The service's current version is the installed 1.0.0; the device's A/B group names 2.0.0,
  // published for another environment so that it does not become current.
  const std::string state = listedState("1.0.0", R"("abGroups": {"*": {")" + std::string(c.switchKey) +
                                                     R"(": {"vid": "vid-7", "is_new_member_day": false,
                                                     "has_join": 0, "val": "2.0.0"}}})");
  // Slowed so that the download window stays up for seconds: at 10 ms a chunk it lasted 0.75 s, and
  // on a loaded machine the screenshots, one every second or more, missed it.
  serve({"--publish", versionFolder("2.0.0").string(), "--version", "2.0.0", "--env", "meta", "--fault",
         "/cdn/Editor_Win64/2.0.0/2.0.0.7z:slow=60"},
        state);
  installLauncher(*c.look);
  prepareInstall("1.0.0");
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();

  // The update window: the forced form has its wide update button and no cancel button; the
  // optional one the short update button beside the grey cancel button.
  const std::string updateKey = c.forced ? "uw_force_updateButton" : "uw_unforce_updateButton";
  ASSERT_TRUE(waitForScreen("1-update", [&](const Screenshot& s) {
    const bool cancelShown = pixel(s, "uw_cancelButton", 10, 24) == kCancelGrey;
    return pixel(s, "uw_icon", 20, 6) == kOrange && pixel(s, updateKey, 10, 24) == kOrange &&
           cancelShown == !c.forced;
  })) << launcherOutput();
  EXPECT_FALSE(fs::exists(gameRecordFile())) << "nothing starts before the user answers";
  tap(centre(c.accept ? updateKey : "uw_cancelButton"));

  if (c.accept) {
    EXPECT_TRUE(waitForScreen("2-download", [&](const Screenshot& s) { return downloadWindowShown(s); }))
        << launcherOutput();
  }
  EXPECT_TRUE(waitForScreen("3-check", [&](const Screenshot& s) { return checkWindowShown(s); })) << launcherOutput();
  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());

  // The A/B query names the installed version, read from last.json before the target is chosen.
  const auto queries = server().records("abQuery");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_NE(queries[0]["body"].get<std::string>().find(R"("local_version_name":"1.0.0")"), std::string::npos)
      << queries[0]["body"];

  // The group was joined once, naming its vid, whichever button was tapped.
  const auto joins = server().records("join");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_NE(joins[0]["body"].get<std::string>().find(R"("qv_ab_vid_list":["vid-7"])"), std::string::npos);

  const fs::path root = installRoot();
  const std::string started = c.accept ? "2.0.0" : "1.0.0";
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "release.txt"), started);
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), started);
  EXPECT_EQ(lastJson(root).value("version", ""), started);
  const auto windows = logPositions({"Start UpdateGameShell", "Start Download Window!", "Start VerifyWindow",
                                     "Start CheckWindow"});
  EXPECT_GE(windows[0], 0);
  if (c.accept) {
    EXPECT_LT(windows[0], windows[1]);
    EXPECT_LT(windows[1], windows[2]);
    EXPECT_LT(windows[2], windows[3]);
    EXPECT_FALSE(fs::exists(root / "2.0.0.7z"));
    EXPECT_EQ(trackingKinds(), (std::vector<std::string>{"zb_version_com", "zb_install_launcher",
                                                         "zb_download_package", "zb_unpackage",
                                                         "zb_local_verification"}));
    const auto posts = server().records("tracking");
    ASSERT_EQ(posts.size(), 5u);
    EXPECT_NE(posts[1]["body"].get<std::string>().find(R"("event":"update")"), std::string::npos);
  } else {
    EXPECT_EQ(windows[1], -1);
    EXPECT_LT(windows[0], windows[3]);
    EXPECT_EQ(servedBytes(), 0) << "a cancelled update downloads nothing";
    EXPECT_EQ(trackingKinds(), std::vector<std::string>{"zb_version_com"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    AbGroups, AbUpdate,
    testing::Values(AbCase{"ForcedAccepted", &queltLook(), "con_zb_online_cn_force_update", true, true},
                    AbCase{"OptionalAccepted", &r58Look(), "con_zb_online_cn_opt_update", false, true},
                    AbCase{"OptionalCancelled", &queltLook(), "con_zb_online_cn_opt_update", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

class Switch : public LauncherE2E {};

TEST_F(Switch, ParkedTargetVersionIsSwitchedInWithoutADownload) {
  serve({}, listedState("2.0.0"));
  installLauncher(queltLook());
  prepareInstall("1.0.0");
  parkVersion("2.0.0");
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  EXPECT_TRUE(waitForScreen("check", [&](const Screenshot& s) { return checkWindowShown(s); })) << launcherOutput();
  const auto game = waitForGame();
  ASSERT_FALSE(game.is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());

  // 2.0.0 is the game folder now, and 1.0.0 parked under its own name.
  const fs::path root = installRoot();
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "release.txt"), "2.0.0");
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "2.0.0");
  EXPECT_EQ(lastJson(root).value("version", ""), "2.0.0");
  EXPECT_FALSE(fs::exists(root / "2.0.0"));
  EXPECT_EQ(testing_support::readFile(root / "1.0.0" / "release.txt"), "1.0.0");
  EXPECT_EQ(servedBytes(), 0);
  EXPECT_EQ(logPositions({"Start UpdateGameShell"})[0], -1) << "no window asks the user";
  EXPECT_EQ(logPositions({"Start Download Window!"})[0], -1);
  EXPECT_EQ(trackingKinds(), std::vector<std::string>{"zb_version_com"});
  const auto posts = server().records("tracking");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0]["body"].get<std::string>().find(R"("result":"false")"), std::string::npos);
}

}  // namespace
}  // namespace e2e
