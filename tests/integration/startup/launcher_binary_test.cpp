// The real launcher binary: the start-up spine, bad configuration files, the single
// instance rule and real dialogs under a private X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "../services/devserver.h"
#include "support/child_process.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildOptions;
using testing_support::ChildProcess;
using testing_support::TempDir;

// The stand-in of the maker's services knows one version of the editor.
constexpr const char* kServiceState = R"({
  "current": {"online": {"Editor_Win64": "1.0.0"}},
  "versions": {"Editor_Win64": {
    "1.0.0": {"resources": [{"id": 1, "path": "1.0.0.7z", "ossKey": "a", "fileSize": 1, "sha1": "AB"}]}}}
})";

constexpr const char* kSampleConfig =
    R"({"launcher":{"launcher_env":"test","launcher_version":"1.4.0"},"res":"Editor_Win64","UI":"R58"})";

// A launcher installed at <root>/<folder>/launcher with its resources, run from <root> (which holds log/).
struct Install {
  std::filesystem::path root;
  std::filesystem::path exe;

  Install(const TempDir& dir, const std::string& folder, const std::optional<std::string>& config,
          const std::string& serviceBase = testing_support::deadBase())
      : root(dir.path()) {
    exe = root / folder / "launcher";
    std::filesystem::create_directories(exe.parent_path() / "resources");
    std::filesystem::copy_file(std::filesystem::path(LAUNCHER_BIN_DIR) / "launcher", exe);
    if (config) dir.write(folder + "/resources/launcherConfig.json", *config);
    dir.write(folder + "/services.override.json", R"({"base": ")" + serviceBase + R"("})");
    std::filesystem::create_directories(root / "log");
  }

  ChildOptions options(std::map<std::string, std::optional<std::string>> env = {}) const {
    env.try_emplace("DISPLAY", std::nullopt);
    env.try_emplace("WAYLAND_DISPLAY", std::nullopt);
    env.try_emplace("XDG_RUNTIME_DIR", root.string());
    return {{exe.string()}, env, root.string()};
  }
  std::string log() const { return testing_support::readFile(root / "log" / "test.log"); }
};

TEST(LauncherBinary, WalksTheSpineWithASampleConfiguration) {
  testing_support::Devserver server({}, kServiceState);
  TempDir dir;
  Install install(dir, "app", kSampleConfig, server.base());
  auto run = testing_support::runToEnd(install.options(), 20s);
  // No install folder recorded yet: the main window's place; without a display it shows nothing and the
  // launcher leaves.
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string log = install.log();
  EXPECT_NE(log.find("[info   ] [launcher_initialize.cpp:"), std::string::npos) << log;
  EXPECT_NE(log.find("] launcher config path " + (install.exe.parent_path() / "resources/launcherConfig.json").string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] LauncherInitialize Res: Editor_Win64, env: test, ver: 1.4.0\n"), std::string::npos) << log;
  EXPECT_EQ(server.records("query").size(), 2u) << "the version and the resource list were asked for";
  EXPECT_EQ(run.out, log) << "every line is echoed to standard output";

  // A second run appends.
  auto again = testing_support::runToEnd(install.options(), 20s);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(install.log(), log + again.out);
}

TEST(LauncherBinary, RecordedInstallFolderWithoutTheEditionIsForgotten) {
  testing_support::Devserver server({}, kServiceState);
  TempDir dir;
  Install install(dir, "app", kSampleConfig, server.base());
  // The cache file lives beside the launcher's folder; its text is used unchanged.
  const auto cache = dir.write("Editor_Win64.config", (dir.path() / "games").string());
  auto run = testing_support::runToEnd(install.options(), 20s);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(std::filesystem::exists(cache)) << "a cache naming a folder without the edition is deleted";

  const auto kept = dir.write("Editor_Win64.config", (dir.path() / "games").string());
  std::filesystem::create_directories(dir.path() / "games" / "Editor_Win64");
  run = testing_support::runToEnd(install.options(), 20s);
  EXPECT_TRUE(std::filesystem::exists(kept));
  // The recorded root holds no game: the update check says so to the collector and the main window's
  // place follows (it shows nothing yet; the launcher leaves with 0).
  EXPECT_EQ(run.status, 0) << run.err;
  const auto posts = server.records("tracking");
  ASSERT_EQ(posts.size(), 1u) << run.out;
  const std::string body = posts[0]["body"];
  EXPECT_NE(body.find(R"("qv_kind":"zb_version_com")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("result":"false")"), std::string::npos) << body;
}

TEST(LauncherBinary, RelativeProgramPathIsMadeAbsoluteAgainstTheWorkingFolder) {
  testing_support::Devserver server({}, kServiceState);
  TempDir dir;
  Install install(dir, "app", kSampleConfig, server.base());
  auto options = install.options();
  options.args = {"app/launcher"};
  // posix_spawn keeps argv[0] as given; the launcher makes its folder absolute once, so every
  // path built from it (and every folder it proposes or records) is a real one.
  auto run = testing_support::runToEnd(options, 20s);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string config = (std::filesystem::path(options.workingDir) / "app/resources/launcherConfig.json").string();
  EXPECT_NE(install.log().find("] launcher config path " + config + "\n"), std::string::npos) << install.log();
}

// The self-update step: a published launcher whose version differs from launcher_version (1.4.0).
TEST(LauncherBinary, SelfUpdateRunsTheInstallerOrGoesOn) {
  const std::string biz = std::string(LAUNCHER_BIZNAME_EDITOR) + "_R58";  // the sample's UI is R58
  struct Case {
    const char* version;
    bool updates;
  } cases[] = {{"2.0.0", true}, {"1.4.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    const auto installer =
        dir.write("published/setup.exe", "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/installer_ran\"\n");
    testing_support::Devserver server(
        {"--publish-launcher", installer.string(), "--launcher-version", c.version, "--biz", biz}, kServiceState);
    Install install(dir, "app", kSampleConfig, server.base());
    // What the update to the running version left: the launcher it installed removes it.
    if (!c.updates) std::filesystem::copy_file(installer, dir.path() / "setup.exe");
    auto run = testing_support::runToEnd(install.options(), 20s);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(server.records("distribute").size(), 1u);
    const auto marker = dir.path() / "installer_ran";
    if (!c.updates) {
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "setup.exe"));
      EXPECT_NE(install.log().find("removed " + (dir.path() / "setup.exe").string()), std::string::npos);
      EXPECT_FALSE(std::filesystem::exists(marker));
      EXPECT_EQ(server.records("query").size(), 2u) << "the sequence went on to the resource service";
      continue;
    }
    // The player is told meanwhile (without a display the window has nowhere to show).
    EXPECT_NE(install.log().find("Start SelfUpdateWindow"), std::string::npos) << install.log();
    // Downloaded beside the launcher's folder and started there; the launcher ended before step 6.
    EXPECT_EQ(testing_support::readFile(dir.path() / "setup.exe"), testing_support::readFile(installer));
    for (int i = 0; i < 100 && testing_support::readFile(marker).empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(testing_support::readFile(marker), "0\n");
    for (const auto& query : server.records("query")) {
      EXPECT_EQ(query["target"].get<std::string>().find("/resource/Shipping/Res"), std::string::npos);
    }
    const auto posts = server.records("tracking");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0]["body"].get<std::string>().find(R"("qv_kind":"zb_update_launcher")"), std::string::npos);
  }
}

// Without a display the box text goes to standard error; the status is 1.
TEST(LauncherBinary, MalformedConfigurationEndsWithTheFormatErrorBox) {
  struct Case {
    const char* name;
    std::optional<std::string> config;
    const char* fault;
  } cases[] = {
      {"missing", std::nullopt, "unexpected end of input"},
      {"empty", "", "unexpected end of input"},
      {"not json", "{res: Editor_Win64}", "syntax error"},
      {"colour 256", R"({"res":"Editor_Win64","colors":{"bg":{"R":0,"G":256,"B":0,"A":255}}})",
       "field \"colors.bg.G\": 256 is out of range"},
      {"wrong kind", R"({"launcher":{"launcher_version":1}})", "field \"launcher.launcher_version\": expected text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Install install(dir, "app", c.config);
    auto run = testing_support::runToEnd(install.options(), 20s);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("[Error] launcherConfig.json format error!"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
  }
}

class WithDisplay : public testing::Test {
 protected:
  std::string xdotool(const std::string& args, int* status = nullptr) {
    return testing_support::runWithDisplay(x_.display(), "xdotool " + args, status);
  }
  // Window ids whose name is exactly `name`, waiting up to `wait` for at least `count`.
  std::vector<std::string> windowsNamed(const std::string& name, size_t count, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> ids;
    do {
      ids.clear();
      std::istringstream lines(xdotool("search --name '^" + name + "$'"));
      for (std::string id; std::getline(lines, id);) ids.push_back(id);
      if (ids.size() >= count) break;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return ids;
  }
  ChildOptions withDisplay(ChildOptions options) {
    options.env["DISPLAY"] = x_.display();
    return options;
  }
  testing_support::Xvfb x_;
};

TEST_F(WithDisplay, SecondStartOfTheSameExecutableEndsAtOnceAndSilently) {
  TempDir dir;
  // A malformed configuration keeps the first copy up behind its error box.
  Install install(dir, "app", "");
  auto keepUp = withDisplay(install.options({{"LAUNCHER_TEST_ENDING_BOX_MS", "60000"}}));
  ChildProcess first(keepUp);
  ASSERT_EQ(windowsNamed("Error", 1, 40s).size(), 1u) << "the first copy shows its box";

  auto second = testing_support::runToEnd(keepUp, 10s);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "");
  EXPECT_TRUE(first.running());

  // The same program in another folder is another launcher: it runs and shows its own box.
  Install other(dir, "other", "");
  ChildProcess copy(withDisplay(other.options({{"LAUNCHER_TEST_ENDING_BOX_MS", "60000"}})));
  EXPECT_EQ(windowsNamed("Error", 2, 40s).size(), 2u);
  EXPECT_TRUE(copy.running());
}

TEST_F(WithDisplay, EndingBoxAnsweredWithTheKeyboardEndsWithStatusOne) {
  TempDir dir;
  Install install(dir, "app", R"({"colors":{"x":{"A":300}}})");
  ChildProcess launcher(withDisplay(install.options({{"LAUNCHER_TEST_ENDING_BOX_MS", "60000"}})));
  auto boxes = windowsNamed("Error", 1, 40s);
  ASSERT_EQ(boxes.size(), 1u);
  std::this_thread::sleep_for(500ms);  // let the dialog map its button
  xdotool("windowfocus --sync " + boxes[0] + " key --window " + boxes[0] + " Return");
  auto status = launcher.wait(20s);
  ASSERT_TRUE(status.has_value()) << "the answered box ends the launcher long before its time-out";
  EXPECT_EQ(*status, 1);
}

TEST_F(WithDisplay, UnansweredEndingBoxEndsWithStatusOneAndDisappears) {
  TempDir dir;
  Install install(dir, "app", std::nullopt);
  // Long enough for a slow machine to map the box before the time-out takes it away.
  ChildProcess launcher(withDisplay(install.options({{"LAUNCHER_TEST_ENDING_BOX_MS", "10000"}})));
  ASSERT_EQ(windowsNamed("Error", 1, 10s).size(), 1u);
  auto status = launcher.wait(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(windowsNamed("Error", 1, 0ms).empty()) << "the box goes with the launcher";
}

// The colour of one screen pixel, as "R,G,B" (the screenshot is kept in `shot`).
std::string pixelAt(const std::string& display, const std::filesystem::path& shot, int x, int y) {
  return testing_support::toString(testing_support::takeScreenshot(display, shot.string()).at(x, y));
}

// While the installer of a newer launcher downloads, the check window says so on its line; then the
// installer starts and the launcher ends with 0.
TEST_F(WithDisplay, SelfUpdateShowsTheCheckWindowWithItsLineWhileTheInstallerDownloads) {
  const std::string biz = std::string(LAUNCHER_BIZNAME_EDITOR) + "_R58";
  TempDir dir;
  // 12 KiB trickled at 2 KiB/s: the window is up for about six seconds.
  const auto installer = dir.write("published/setup.exe", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/installer_ran\"\n#" +
                                                              std::string(12 << 10, 'x') + "\n");
  testing_support::Devserver server({"--publish-launcher", installer.string(), "--launcher-version", "2.0.0", "--biz",
                                     biz, "--fault", "/cdn/launcher/" + biz + "/2.0.0/setup.exe:trickle=2048"},
                                    kServiceState);
  const std::string config =
      testing_support::readFile(std::filesystem::path(LAUNCHER_BIN_DIR) / "resources/samples/launcherConfig.r58.json");
  ASSERT_FALSE(config.empty());
  Install install(dir, "app", config, server.base());
  ChildProcess launcher(withDisplay(install.options()));

  // The 640 x 300 check window centred on the 1280 x 800 screen; its line at (24, 186) below the
  // 38-pixel title bar, light on black.
  const int left = 320 + 24, top = 250 + 38 + 186;
  int ink = 0;
  const auto shot = dir.path() / "self-update.png";
  for (int i = 0; i < 50 && ink <= 30; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto screen = testing_support::takeScreenshot(x_.display(), shot.string());
    ink = 0;
    for (int y = top; y < top + 18; ++y) {
      for (int x = left; x < left + 260; ++x) {
        const auto c = screen.at(x, y);
        if (c.r + c.g + c.b > 150) ++ink;
      }
    }
  }
  EXPECT_GT(ink, 30) << "no line in the check window while the installer downloads; last screenshot: " << shot
                     << "\nlauncher output: " << launcher.out();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "setup.exe.tmp") || !std::filesystem::exists(dir.path() / "setup.exe"))
      << "the line was seen while the download still ran";
  auto status = launcher.wait(60s);
  ASSERT_TRUE(status.has_value()) << "the launcher ends once its installer runs";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(testing_support::readFile(dir.path() / "setup.exe"), testing_support::readFile(installer));
  EXPECT_NE(install.log().find("Start SelfUpdateWindow"), std::string::npos);
  // The installer runs detached: its mark is awaited, or it could land while the folder is being removed
  // and keep the folder.
  const auto ran = dir.path() / "installer_ran";
  for (int i = 0; i < 100 && !std::filesystem::exists(ran); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(std::filesystem::exists(ran)) << "the installer was started";
}

TEST_F(WithDisplay, MainWindowOfBothLooksStandsCentredWithItsPicturesAndClosesWithZero) {
  struct Probe {
    const char* what;
    int x, y;  // in the window
    const char* rgb;
  };
  struct Case {
    const char* sample;
    int content;  // where the content area begins below the window's top edge
    std::vector<Probe> probes;
  } cases[] = {
      {"launcherConfig.quelt.json", 36, {{"background", 10, 250, "243,243,243"}}},
      {"launcherConfig.r58.json", 38, {{"background", 10, 250, "0,0,0"}, {"title icon", 12, 17, "240,140,26"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    testing_support::Devserver server({}, kServiceState);
    TempDir dir;
    std::string config =
        testing_support::readFile(std::filesystem::path(LAUNCHER_BIN_DIR) / "resources/samples" / c.sample);
    ASSERT_FALSE(config.empty());
    // The stand-in knows the domestic edition only.
    if (auto at = config.find("Overseas_Editor_Win64"); at != std::string::npos) config.replace(at, 21, "Editor_Win64");
    Install install(dir, "app", config, server.base());
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(LAUNCHER_BIN_DIR) / "resources")) {
      if (entry.path().extension() == ".png") {
        std::filesystem::copy_file(entry.path(), install.exe.parent_path() / "resources" / entry.path().filename());
      }
    }
    ChildProcess launcher(withDisplay(install.options()));
    // The 640 x 360 main window centred on the 1280 x 800 screen: its top-left corner is (320, 220).
    const int left = 320, top = 220;
    const auto shot = dir.path() / "shot.png";
    // The start button (220, 250, 200 x 48) shows its orange picture in the middle; wait for it.
    std::string start;
    for (int i = 0; i < 100 && start != "240,140,26"; ++i) {
      std::this_thread::sleep_for(200ms);
      start = pixelAt(x_.display(), shot, left + 230, top + c.content + 274);
    }
    ASSERT_EQ(start, "240,140,26") << "launcher output: " << launcher.out();
    // The icon (24, 16, 64 x 64), near its top-left corner inside the rounded part.
    EXPECT_EQ(pixelAt(x_.display(), shot, left + 44, top + c.content + 22), "240,140,26");
    // The path box (24, 188, 460 x 36), left of the path text; its colour differs between the looks.
    EXPECT_NE(pixelAt(x_.display(), shot, left + 26, top + c.content + 205),
              pixelAt(x_.display(), shot, left + 10, top + c.content + 205));
    for (const auto& probe : c.probes) {
      EXPECT_EQ(pixelAt(x_.display(), shot, left + probe.x, top + probe.y), probe.rgb) << probe.what;
    }
    ASSERT_TRUE(launcher.running());

    // A click on the title bar's close button (the right end of the bar) closes the window: status 0.
    xdotool("mousemove " + std::to_string(left + 623) + " " + std::to_string(top + 16) + " click 1");
    auto status = launcher.wait(20s);
    ASSERT_TRUE(status.has_value()) << "closing the main window ends the launcher";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(install.log().find("the window was closed: the launcher ends\n"), std::string::npos) << install.log();
  }
}

}  // namespace
