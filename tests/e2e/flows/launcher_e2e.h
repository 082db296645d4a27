// The real launcher binary under a private X server, driven like a person with xdotool, against
// the real service stand-in and the real 7-Zip; windows checked by screenshot probes at their
// layout places.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../integration/services/devserver.h"
#include "support/child_process.h"
#include "support/screenshot.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Rgb;
using testing_support::Screenshot;

// The two looks of the sample configuration files in resources/samples.
struct Look {
  const char* name;    // "r58" or "quelt"
  const char* sample;  // the file in resources/samples
  const char* folder;  // the default folder name the look installs into
  int titleHeight;     // where the content area begins below the window's top edge
  Rgb background;
  Rgb barBackground;
  bool dots;  // the unpack and check windows show the three dots
};
const Look& r58Look();
const Look& queltLook();

struct Point {
  int x = 0, y = 0;
};

class LauncherE2E : public testing::Test {
 protected:
  LauncherE2E();
  ~LauncherE2E() override;

  // A game version folder: the sample game as WindowsNoEditor/ZB.exe (and as the player's
  // ZembrialMobile), a text naming the version and `mib` MiB of incompressible content (the
  // launcher downloads archives of 16 MiB or more only).
  fs::path versionFolder(const std::string& version, int mib = 17);

  // (Re)starts the stand-in with "--pack-level 0", `args` and `state`, on the data folder every
  // stand-in of this test shares; the launcher's override file follows it.
  void serve(std::vector<std::string> args, const std::string& state = "");
  testing_support::Devserver& server() { return *server_; }

  // Puts the launcher, its resources and the sample configuration of `look` into <dir>/launcher/app,
  // with `edition` as the configuration's edition key.
  void installLauncher(const Look& look, const std::string& edition = "Editor_Win64");
  fs::path appDir() const { return app_; }
  // The folder a first install from the main window picks by default, and its install root.
  fs::path defaultInstallFolder() const { return dir_.path() / look_->folder; }
  fs::path installRoot(const std::string& edition = "Editor_Win64") const { return defaultInstallFolder() / edition; }
  fs::path installCacheFile(const std::string& edition = "Editor_Win64") const {
    return dir_.path() / "launcher" / (edition + ".config");
  }

  // An installed `version` as a finished first install into the default folder leaves it: the game
  // folder, both version files and the install-folder cache file.
  void prepareInstall(const std::string& version, const std::string& edition = "Editor_Win64");
  // An unpacked `version` parked in the install root under its own name, as an update leaves the
  // version it replaced.
  void parkVersion(const std::string& version, const std::string& edition = "Editor_Win64");

  // Starts the launcher from its folder, as a person would; `args` follow the program path.
  // `program` and `workingDir` (relative to the test's folder) replace the launcher's absolute
  // path and its own folder, for starts such as "./launcher".
  void startLauncher(std::vector<std::string> args = {},
                     std::map<std::string, std::optional<std::string>> env = {}, const std::string& program = "",
                     const std::string& workingDir = "");
  // The launcher's exit status, or nullopt when it still runs after `deadline`.
  std::optional<int> waitForEnd(std::chrono::milliseconds deadline);
  // After a game start: the launcher ends within 60 s with status 1 (the game holds its lock).
  // A fatal failure inside; callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void expectEndedAfterGameStart();
  std::string launcherOutput() const { return launcher_ ? launcher_->out() : std::string(); }
  // Environment for startLauncher with a recording xdg-open first on PATH, and what it was given
  // (one argument a line; empty while nothing was opened).
  std::map<std::string, std::optional<std::string>> recordingBrowserEnv();
  std::string browserOpened() const { return testing_support::readFile(dir_.path() / "browser-opened.txt"); }

  // The launcher's visible window, waiting for it; empty when none appeared.
  std::string launcherWindow(std::chrono::milliseconds deadline = 60s);
  Point windowOrigin(const std::string& window);
  // The screen point at (dx, dy) inside the layout place `key` of the content area.
  Point at(const std::string& key, int dx, int dy);
  Point centre(const std::string& key);
  void tap(Point p);
  std::string xdotool(const std::string& args, int* status = nullptr);
  // The first visible window that `search` (xdotool search arguments, such as "--name '^Error$'")
  // finds, waiting for it; empty when none appeared.
  std::string waitForBox(const std::string& search, std::chrono::milliseconds deadline = 30s);
  // Answers a message box with Return, once it had time to map its button.
  void answerBox(const std::string& box);

  // Screenshots until `ok` accepts one or `deadline` passes; the last one is kept as
  // <name>.png under the test's folder, and in E2E_SHOTS (when set) for people to look at.
  bool waitForScreen(const std::string& name, const std::function<bool(const Screenshot&)>& ok,
                     std::chrono::milliseconds deadline = 30s);
  Screenshot screenshot(const std::string& name = "");

  // The sample game's record of its start ({"args", "cwd", ...}), waiting for it; null when it
  // was not started before `deadline`.
  nlohmann::json waitForGame(std::chrono::milliseconds deadline = 60s);
  fs::path gameRecordFile() const { return dir_.path() / "game-started.json"; }

  // Positions of the lines in the launcher's log that contain each text, in order; -1 for one missing.
  std::vector<long> logPositions(const std::vector<std::string>& texts) const;

  // The value of each tracking record's "qv_kind", in the order the stand-in received them.
  std::vector<std::string> trackingKinds() const;
  // The body bytes the stand-in promised for file requests, block maps left out (a whole install
  // fetches the map beside the archive and keeps it for the repair before a start).
  long long servedBytes() const;

  // Fraction of the progress bar's middle row drawn in the bar colour.
  double barFill(const Screenshot& shot);
  // The pixel at (dx, dy) inside the layout place `key`.
  Rgb pixel(const Screenshot& shot, const std::string& key, int dx, int dy);
  // The download window: its bar's background shows at the bar's right end.
  bool downloadWindowShown(const Screenshot& shot);
  // The check window: its icon in orange, no bar; outside R58 the dots at (300, 240).
  bool checkWindowShown(const Screenshot& shot);

  testing_support::TempDir dir_;
  std::unique_ptr<testing_support::Xvfb> x_;
  std::unique_ptr<testing_support::Devserver> server_;
  std::unique_ptr<testing_support::ChildProcess> launcher_;
  fs::path app_;
  const Look* look_ = nullptr;
  nlohmann::json layout_;  // imgsPosition with lower-case keys
};

}  // namespace e2e
