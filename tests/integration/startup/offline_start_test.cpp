// Steps 7 to 10 of the start-up and the game start when the version service cannot be reached:
// a stand-in that is down or answers 503, with and without a recorded install, with and without
// launcherConfig.json's "offlineStart"; the question is answered through the box presenter and the
// real sample game stands in for the game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../services/devserver.h"
#include "../services/service_test_support.h"
#include "game/game_lock.h"
#include "game/game_start.h"
#include "install/install_hooks.h"
#include "platform/process.h"
#include "services/hotfix_launcher.h"
#include "startup/spine.h"
#include "startup/wiring.h"

using namespace launcher;
using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The service's current version is newer than the installed one: were it reachable, an update would follow.
const char* kState = R"({
  "current": {"online": {"Editor_Win64": "2.0.0"}, "test": {"Editor_Win64": "2.0.0"}},
  "versions": {"Editor_Win64": {
    "2.0.0": {"resources": [{"id": 1, "path": "2.0.0.7z", "ossKey": "a", "fileSize": 17825792, "sha1": "AB"}]}}}
})";

const char* kQuestion = "BOX\\[Network Error\\] Cannot reach the update service\\. Start the installed version 1\\.0\\.0\\?";
const char* kNotice3 = "BOX\\[Network Error\\] Failed to get Quelt studio version info!";
// Without the key a 503 reply is decoded like any other: no version, so the file list of version ""
// is asked for, and the stand-in's empty list ends the launcher with notice 10.
const char* kNotice10 = "BOX\\[Error\\] .*/resource/Shipping/Res\\?name=Editor_Win64&version= The list of resources";
// The self-update check's box for a distribution reply that does not decode.
const char* kNotice8 = "BOX\\[Error\\] The obtained launcher version dstribution information cannot be parsed";

class OfflineStart : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllServiceState();
    resetInstallValues();
    captureBoxesAndLog();
    // The question gets the answer of the case; ending boxes are dismissed as captureBoxesAndLog does.
    noticeSettings().present = [this](std::string_view text, std::string_view caption, platform::BoxButtons buttons) {
      std::fprintf(stderr, "BOX[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                   static_cast<int>(text.size()), text.data());
      std::fflush(stderr);
      return buttons == platform::BoxButtons::OkCancel ? answer_ : platform::BoxAnswer::Ok;
    };
    noticeSettings().endingBoxTimeout = 30s;
    gameWaitSettings() = {100ms, 0ms};
    connectLayers();
  }
  void TearDown() override {
    resetAllServiceState();
    resetInstallValues();
    gameWaitSettings() = {};
  }

  // A launcher in <dir>/launcher/app, as the overseas editor; `offlineStart` as the key says.
  void launcherIn(const TempDir& dir, bool offlineStart, const std::string& edition = "Overseas_Editor_Win64",
                  std::vector<std::string> extraArgs = {}) {
    setEdition(edition);
    LauncherValues& v = launcherValues();
    v.launcherDir = (dir.path() / "launcher" / "app").string();
    v.launcherParentDir = (dir.path() / "launcher").string();
    v.args = {v.launcherDir + "/launcher"};
    v.args.insert(v.args.end(), extraArgs.begin(), extraArgs.end());
    v.offlineStart = offlineStart;
    fs::create_directories(v.launcherDir);
  }

  // What a first install of `version` leaves for the edition: the cache file beside the launcher's
  // folder, the game folder with the sample game and both version files. Returns the install root.
  fs::path installed(const TempDir& dir, const std::string& version, const std::string& edition,
                     const std::string& envFolder = "") {
    dir.write("launcher/" + edition + ".config", (dir.path() / "games").string());
    fs::path root = dir.path() / "games" / edition;
    if (!envFolder.empty()) root /= envFolder;
    fs::create_directories(root / "WindowsNoEditor");
    fs::copy_file(SAMPLE_GAME_PATH, root / "WindowsNoEditor" / "ZB.exe");
    fs::copy_file(SAMPLE_GAME_PATH, root / "WindowsNoEditor" / "ZembrialMobile");
    dir.write(fs::relative(root / "WindowsNoEditor" / "version.config", dir.path()).string(), version);
    dir.write(fs::relative(root / "last.json", dir.path()).string(),
              R"({"timestamp":1765000000,"version":")" + version + R"("})");
    return root;
  }

  // The sample game writes its record to `record`; a started game holds its lock for a second.
  static void gameRecordsTo(const fs::path& record) {
    setenv("SAMPLE_GAME_RECORD", record.string().c_str(), 1);
    setenv("SAMPLE_GAME_HOLD_MS", "1000", 1);
    setenv("SAMPLE_GAME_LOCK_DELAY_MS", "0", 1);
  }

  // A started game outlives the launcher; its folder must stay until it has let its lock go.
  static void waitForGameToEnd(const fs::path& root) {
    const fs::path lock = root / "ZembrialSaved/Saved/launcher.lock";
    for (auto until = std::chrono::steady_clock::now() + 15s; fs::exists(lock) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
    }
  }

  platform::BoxAnswer answer_ = platform::BoxAnswer::Ok;
};

// The start-up from the version request on, as the spine runs it: the game starts in the install
// root the decision returns, and the launcher ends once the game holds its lock.
void startUpFromTheVersionRequest() { LaunchGameShell(chooseGameToStart()); }

// The same from the launcher's own update check on (step 5).
void startUpFromTheSelfUpdateCheck() {
  updateLauncherOrGoOn();
  startUpFromTheVersionRequest();
}

// Standard error (as one line) shows each pattern whose flag is true, and none of the others.
::testing::Matcher<const std::string&> showsOnly(std::vector<std::pair<std::string, bool>> patterns) {
  class ShowsOnly : public ::testing::MatcherInterface<const std::string&> {
   public:
    explicit ShowsOnly(std::vector<std::pair<std::string, bool>> patterns) : patterns_(std::move(patterns)) {}
    bool MatchAndExplain(const std::string& text, ::testing::MatchResultListener* listener) const override {
      for (const auto& [pattern, shown] : patterns_) {
        if (OutputContains(pattern).Matches(text) != shown) {
          *listener << (shown ? "lacks /" : "has /") << pattern << "/";
          return false;
        }
      }
      return true;
    }
    void DescribeTo(std::ostream* os) const override {
      for (const auto& [pattern, shown] : patterns_) *os << (shown ? "shows /" : "does not show /") << pattern << "/ ";
    }

   private:
    std::vector<std::pair<std::string, bool>> patterns_;
  };
  return ::testing::MakeMatcher(new ShowsOnly(std::move(patterns)));
}

TEST_F(OfflineStart, UnreachableOrFailingServiceTable) {
  // Gateway503: every service behind a gateway that answers 503 with a text body, the launcher's own
  // update check included.
  enum class Service { Down, Failing503, Failing503WithARecord, Gateway503 };
  enum class Ends { Game, Notice3, Notice10, UpdateWindow };
  struct Case {
    const char* name;
    Service service;
    bool install;
    bool key;
    Ends ends;
    bool fromSelfUpdateCheck = false;  // else from the version request on
  };
  const Case cases[] = {
      {"down, installed, key", Service::Down, true, true, Ends::Game},
      {"down, installed, no key", Service::Down, true, false, Ends::Notice3},
      {"down, nothing installed, key", Service::Down, false, true, Ends::Notice3},
      {"down, nothing installed, no key", Service::Down, false, false, Ends::Notice3},
      {"503, installed, key", Service::Failing503, true, true, Ends::Game},
      {"503, installed, no key", Service::Failing503, true, false, Ends::Notice10},
      {"503, nothing installed, key", Service::Failing503, false, true, Ends::Notice3},
      {"503, nothing installed, no key", Service::Failing503, false, false, Ends::Notice10},
      // The status alone decides with the key; without it the record is taken and 2.0.0 offered as an update.
      {"503 with a version record, installed, key", Service::Failing503WithARecord, true, true, Ends::Game},
      {"503 with a version record, installed, no key", Service::Failing503WithARecord, true, false,
       Ends::UpdateWindow},
      // With the key a failing distribution reply is no reply: no box before the question. Without it
      // the undecodable body is said, and the version request goes on as above.
      {"gateway 503, installed, key", Service::Gateway503, true, true, Ends::Game, true},
      {"gateway 503, nothing installed, key", Service::Gateway503, false, true, Ends::Notice3, true},
      {"gateway 503, installed, no key", Service::Gateway503, true, false, Ends::Notice10, true},
  };
  Devserver failing({"--fault", "/resource/Shipping/GetVersion:503=1000"}, kState);
  Devserver failingWithARecord(
      {"--fault", "/resource/Shipping/GetVersion:503=1000", "--fault", R"(/resource/Shipping/GetVersion:body={"version":"2.0.0"})"},
      kState);
  Devserver gateway({"--fault", "/resource/Shipping/GetVersion:503=1000", "--fault",
                     "/zb/hotfix/common/api/versionDistribute:503=1000"},
                    kState);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    resetHeldReplies();
    resetEnvValues();
    launcherIn(dir, c.key);
    pointServicesAt(c.service == Service::Down                    ? deadBase()
                    : c.service == Service::Failing503             ? failing.base()
                    : c.service == Service::Failing503WithARecord ? failingWithARecord.base()
                                                                   : gateway.base());
    const fs::path root = c.install ? installed(dir, "1.0.0", "Overseas_Editor_Win64") : fs::path();
    const fs::path record = dir.path() / "game-record.json";
    gameRecordsTo(record);
    auto queries = [&] {
      return failing.records("query").size() + failingWithARecord.records("query").size() + gateway.records("query").size();
    };
    const size_t queriesBefore = queries();

    const bool asked = c.install && c.key;
    // The update window returns at once without a display, and the launcher leaves with 0.
    EXPECT_EXIT(c.fromSelfUpdateCheck ? startUpFromTheSelfUpdateCheck() : startUpFromTheVersionRequest(),
                ::testing::ExitedWithCode(c.ends == Ends::UpdateWindow ? 0 : 1),
                showsOnly({{kQuestion, asked},
                           {kNotice3, c.ends == Ends::Notice3},
                           {kNotice10, c.ends == Ends::Notice10},
                           {kNotice8, c.fromSelfUpdateCheck && !c.key}}));

    EXPECT_EQ(fs::exists(record), c.ends == Ends::Game) << "the game starts only after a yes";
    if (c.ends == Ends::Game) {
      const std::string game = readFile(record);
      // The arguments of an up-to-date start (no parameter.json: the defaults), in the installed folder.
      EXPECT_NE(game.find(R"("args":["-NoLoadingScreen","-RunType=1","-ansimalloc","-featureleveles31"])"),
                std::string::npos)
          << game;
      waitForGameToEnd(root);
      EXPECT_EQ(readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0") << "nothing was installed";
    }
    // With the key nothing follows a failed version request: no file list is asked for.
    if (c.key) {
      EXPECT_EQ(queries(), queriesBefore);
    }
  }
  EXPECT_TRUE(failing.records("cdn").empty()) << "nothing is downloaded";
  EXPECT_TRUE(failingWithARecord.records("cdn").empty());
  EXPECT_TRUE(gateway.records("cdn").empty());
}

// Only a recorded, checked install of what the game start would run is offered; every other case
// ends behind notice 3 as without the key, and a no ends the launcher with status 1 and no game.
TEST_F(OfflineStart, WhatIsOfferedAndTheAnswer) {
  struct Case {
    const char* name;
    const char* edition;
    std::vector<std::string> args;  // after the program path
    const char* lastJson;           // nullptr: none
    const char* versionConfig;      // nullptr: none
    const char* configJson;         // nullptr: none
    const char* envFolder;          // where config.json's environment puts the install root
    bool cacheFile;
    platform::BoxAnswer answer;
    const char* question;  // nullptr: not asked
    bool game;
  };
  const char* english = "BOX\\[Network Error\\] Cannot reach the update service\\. Start the installed version 1\\.0\\.0\\?";
  const Case cases[] = {
      {"answered no", "Overseas_Editor_Win64", {}, "1.0.0", "1.0.0", nullptr, "", true, platform::BoxAnswer::Cancel,
       english, false},
      {"domestic editor in Chinese", "Editor_Win64", {}, "1.0.0", "1.0.0", nullptr, "", true,
       platform::BoxAnswer::Ok, "BOX\\[网络异常\\] 无法连接更新服务。是否启动已安装的版本 1\\.0\\.0？", true},
      {"player with a link", "Mobile_Win64", {"zb%3A%2F%2Fplay"}, "1.0.0", "1.0.0", nullptr, "", true,
       platform::BoxAnswer::Ok, english, true},
      {"player without a link opens its page, which needs the services", "Mobile_Win64", {}, "1.0.0", "1.0.0",
       nullptr, "", true, platform::BoxAnswer::Ok, nullptr, false},
      {"test environment's install root", "Overseas_Editor_Win64", {}, "1.0.0", "1.0.0", R"({"env":"test"})", "test",
       true, platform::BoxAnswer::Ok, english, true},
      {"an install of another environment", "Overseas_Editor_Win64", {}, "1.0.0", "1.0.0", R"({"env":"test"})", "",
       true, platform::BoxAnswer::Ok, nullptr, false},
      {"version files disagree (a switch cut short)", "Overseas_Editor_Win64", {}, "1.0.0", "0.9.0", nullptr, "", true,
       platform::BoxAnswer::Ok, nullptr, false},
      {"no last.json (unpacked, never checked)", "Overseas_Editor_Win64", {}, nullptr, "1.0.0", nullptr, "", true,
       platform::BoxAnswer::Ok, nullptr, false},
      {"no version.config", "Overseas_Editor_Win64", {}, "1.0.0", nullptr, nullptr, "", true, platform::BoxAnswer::Ok,
       nullptr, false},
      {"no cache file", "Overseas_Editor_Win64", {}, "1.0.0", "1.0.0", nullptr, "", false, platform::BoxAnswer::Ok,
       nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    resetHeldReplies();
    resetEnvValues();
    launcherIn(dir, true, c.edition, c.args);
    pointServicesAt(deadBase());
    answer_ = c.answer;
    if (c.configJson) dir.write("launcher/app/config.json", c.configJson);
    const fs::path root = installed(dir, "1.0.0", c.edition, c.envFolder);
    fs::remove(root / "last.json");
    fs::remove(root / "WindowsNoEditor" / "version.config");
    if (c.lastJson) {
      dir.write(fs::relative(root / "last.json", dir.path()).string(),
                R"({"timestamp":1765000000,"version":")" + std::string(c.lastJson) + R"("})");
    }
    if (c.versionConfig) dir.write(fs::relative(root / "WindowsNoEditor" / "version.config", dir.path()).string(), c.versionConfig);
    if (!c.cacheFile) fs::remove(dir.path() / "launcher" / (std::string(c.edition) + ".config"));
    const fs::path record = dir.path() / "game-record.json";
    gameRecordsTo(record);

    const std::string notice3 = c.edition == std::string("Editor_Win64") ? "BOX\\[网络异常\\] 获取.*的版本信息失败"
                                                                          : "BOX\\[Network Error\\] Failed to get .* version info";
    EXPECT_EXIT(startUpFromTheVersionRequest(), ::testing::ExitedWithCode(1),
                showsOnly({{c.question ? c.question : "Cannot reach|无法连接", c.question != nullptr},
                           {notice3, c.question == nullptr}}));
    EXPECT_EQ(fs::exists(record), c.game);
    if (c.game) {
      const std::string game = readFile(record);
      if (c.args.empty()) {
        EXPECT_NE(game.find(R"("args":["-NoLoadingScreen","-RunType=1")"), std::string::npos) << game;
      } else {
        EXPECT_NE(game.find(R"("zb://play")"), std::string::npos) << "the player gets its link: " << game;
      }
      waitForGameToEnd(root);
    }
  }
}

// With the key the launcher's own update check does not end the start when nobody answers: the
// version request after it decides. Without it, notice 4 ends the launcher there.
TEST_F(OfflineStart, SelfUpdateCheckWithoutAReplyGoesOnOnlyWithTheKey) {
  setEdition("Overseas_Editor_Win64");
  pointServicesAt(deadBase());
  EXPECT_EQ(CheckNeedHotfix(ServiceFailure::Report), "pass");
  EXPECT_FALSE(heldReplies().launcherDistributeInstance.has_value());
  EXPECT_EXIT(CheckNeedHotfix(ServiceFailure::EndWithNotice), ::testing::ExitedWithCode(1),
              "BOX\\[Network Error\\] Failed to get Quelt studio resource info!!");
}

}  // namespace
