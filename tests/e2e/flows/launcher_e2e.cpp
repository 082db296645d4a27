/*
 * Runs the launcher as a child process on a private display and judges it by its windows, log,
 * requests and files. installLauncher sets the look, application folder and layout that the
 * install paths and screen probes read, so it comes before prepareInstall, parkVersion,
 * startLauncher and any pixel check; serve may come before or after it. A probe goes from a layout
 * key to a window-relative place, then through the window's current origin to a screen pixel.
 * Waiting is done by polling against a steady clock, and a missed deadline comes back as an empty,
 * null or false result for the test to assert on.
 */
#include "launcher_e2e.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// Build output folder, set by a compile-time macro; it must hold the launcher, sample_game and the
// resources tree.
const fs::path kBin = LAUNCHER_BIN_DIR;

std::string lower(std::string text) {
  // Taking unsigned char keeps std::tolower defined for bytes above 127, which may be negative as
  // plain char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Incompressible, but the same for every run.
void writeNoise(const fs::path& file, int mib) {
  std::ofstream out(file, std::ios::binary);
  // The seed must not be zero: xorshift would then produce zeros forever and the content would
  // compress to almost nothing. The state carries over from block to block, so the blocks differ.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  for (int i = 0; i < mib; ++i) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

// Parameterised test names hold slashes.
std::string fileName(std::string text) {
  std::replace(text.begin(), text.end(), '/', '-');
  return text;
}

}  // namespace

const Look& r58Look() {
  // Static, because installLauncher keeps a pointer to the look for the rest of the test.
  static const Look look{"r58", "launcherConfig.r58.json", "R58", 38, {0, 0, 0}, {60, 60, 60}, false};
  return look;
}

const Look& queltLook() {
  static const Look look{"quelt", "launcherConfig.quelt.json", "Orvane", 36, {243, 243, 243}, {220, 220, 220}, true};
  return look;
}

LauncherE2E::LauncherE2E() : x_(std::make_unique<testing_support::Xvfb>()) {}

LauncherE2E::~LauncherE2E() {
  if (launcher_ && launcher_->running()) launcher_->kill();
}

fs::path LauncherE2E::versionFolder(const std::string& version, int mib) {
  const fs::path folder = dir_.path() / "versions" / version;
  // A folder already made is returned as it stands, so the first call for a version decides its
  // size and a later `mib` has no effect.
  if (fs::exists(folder)) return folder;
  fs::create_directories(folder / "WindowsNoEditor");
  fs::copy_file(kBin / "sample_game", folder / "WindowsNoEditor" / "ZB.exe");
  // The player's program carries the system's executable suffix, none here.
  fs::copy_file(kBin / "sample_game", folder / "WindowsNoEditor" / "ZembrialMobile");
  dir_.write("versions/" + version + "/WindowsNoEditor/release.txt", version);
  writeNoise(folder / "WindowsNoEditor" / "content.pak", mib);
  return folder;
}

void LauncherE2E::serve(std::vector<std::string> args, const std::string& state) {
  server_.reset();
  args.insert(args.begin(), {"--pack-level", "0"});
  server_ = std::make_unique<testing_support::Devserver>(args, state);
  // Before installLauncher there is no application folder yet; installLauncher then writes the
  // override file itself.
  if (!app_.empty()) dir_.write("launcher/app/services.override.json", server_->overrideJson());
}

void LauncherE2E::installLauncher(const Look& look, const std::string& edition) {
  look_ = &look;
  app_ = dir_.path() / "launcher" / "app";
  fs::create_directories(app_ / "resources");
  fs::create_directories(app_ / "log");
  // copy_file throws when the target exists, so a test can install the launcher only once.
  fs::copy_file(kBin / "launcher", app_ / "launcher");
  for (const auto& entry : fs::directory_iterator(kBin / "resources")) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") {
      fs::copy_file(entry.path(), app_ / "resources" / entry.path().filename());
    }
  }
  fs::create_directories(app_ / "resources" / "bin");
  // Copies the link itself, not the program behind it; the source must be a symlink or this
  // throws.
  fs::copy_symlink(kBin / "resources" / "bin" / "7z", app_ / "resources" / "bin" / "7z");

  auto config = nlohmann::json::parse(testing_support::readFile(kBin / "resources" / "samples" / look.sample));
  config["res"] = edition;
  dir_.write("launcher/app/resources/launcherConfig.json", config.dump(2));
  layout_ = nlohmann::json::object();
  // Lower-case keys let tests and configuration differ in case: "dw_progressBar" is found as
  // "dw_progressbar".
  for (const auto& [key, place] : config["imgsPosition"].items()) layout_[lower(key)] = place;
  // Without a stand-in the launcher still talks to loopback only: to a port nothing listens on.
  dir_.write("launcher/app/services.override.json",
             server_ ? server_->overrideJson() : R"({"base": ")" + testing_support::deadBase() + R"("})");
}

void LauncherE2E::prepareInstall(const std::string& version, const std::string& edition) {
  const fs::path root = installRoot(edition);
  fs::create_directories(root);
  // Copies the contents of the version folder, so its WindowsNoEditor lands directly under the
  // install root.
  fs::copy(versionFolder(version), root, fs::copy_options::recursive);
  // dir_.write is given paths relative to the test's folder, hence the conversion.
  dir_.write(fs::relative(root / "WindowsNoEditor" / "version.config", dir_.path()).string(), version);
  dir_.write(fs::relative(root / "last.json", dir_.path()).string(),
             R"({"timestamp":1765000000,"version":")" + version + R"("})");
  // The cache file names the folder above the edition, not the install root itself.
  dir_.write(fs::relative(installCacheFile(edition), dir_.path()).string(), defaultInstallFolder().string());
}

void LauncherE2E::parkVersion(const std::string& version, const std::string& edition) {
  const fs::path parked = installRoot(edition) / version;
  fs::create_directories(parked);
  // The WindowsNoEditor level is dropped here: the game ends up as <root>/1.0.0/ZB.exe.
  fs::copy(versionFolder(version) / "WindowsNoEditor", parked, fs::copy_options::recursive);
}

std::map<std::string, std::optional<std::string>> LauncherE2E::recordingBrowserEnv() {
  // The stub overwrites its record on each call, so only the arguments of the last call remain.
  const auto stub = dir_.write("browser/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$BROWSER_RECORD\"\n");
  fs::permissions(stub, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  // The stub's folder goes in front and the rest of PATH is kept, so other programs are still
  // found.
  return {{"PATH", (dir_.path() / "browser").string() + ":" + (path ? path : "/usr/bin:/bin")},
          {"BROWSER_RECORD", (dir_.path() / "browser-opened.txt").string()}};
}

void LauncherE2E::startLauncher(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env,
                                const std::string& program, const std::string& workingDir) {
  testing_support::ChildOptions options;
  options.args = {program.empty() ? (app_ / "launcher").string() : program};
  options.args.insert(options.args.end(), args.begin(), args.end());
  // The display is always the fixture's own; the try_emplace defaults below give way to values the
  // caller passed.
  env["DISPLAY"] = x_->display();
  env.try_emplace("WAYLAND_DISPLAY", std::nullopt);
  env.try_emplace("XDG_RUNTIME_DIR", dir_.str());
  env.try_emplace("SAMPLE_GAME_RECORD", gameRecordFile().string());
  // Long enough for the launcher to see the lock, short enough not to outlive the test by much.
  env.try_emplace("SAMPLE_GAME_HOLD_MS", "8000");
  options.env = env;
  options.workingDir = workingDir.empty() ? app_.string() : (dir_.path() / workingDir).string();
  launcher_ = std::make_unique<testing_support::ChildProcess>(options);
}

std::optional<int> LauncherE2E::waitForEnd(std::chrono::milliseconds deadline) { return launcher_->wait(deadline); }

void LauncherE2E::expectEndedAfterGameStart() {
  const auto status = waitForEnd(60s);
  ASSERT_TRUE(status.has_value()) << "the launcher ends once the game holds its lock\n" << launcherOutput();
  EXPECT_EQ(*status, 1);
}

std::string LauncherE2E::xdotool(const std::string& args, int* status) {
  return testing_support::runWithDisplay(x_->display(), "xdotool " + args, status);
}

std::string LauncherE2E::waitForBox(const std::string& search, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string box;
  // Searches at least once, even with a zero deadline. The result has one window id per line, and
  // the first is returned.
  while ((box = xdotool("search --onlyvisible " + search)).empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
  }
  return box.substr(0, box.find('\n'));
}

void LauncherE2E::answerBox(const std::string& box) {
  std::this_thread::sleep_for(500ms);
  // --sync holds back the key press until the box has the focus.
  xdotool("windowfocus --sync " + box + " key --window " + box + " Return");
}

std::string LauncherE2E::launcherWindow(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // Gives up as soon as the launcher ends, so a crash at start doesn't cost the whole deadline.
  while (std::chrono::steady_clock::now() < end && launcher_->running()) {
    std::istringstream ids(xdotool("search --onlyvisible --pid " + std::to_string(launcher_->pid())));
    std::string id;
    if (std::getline(ids, id) && !id.empty()) return id;
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

Point LauncherE2E::windowOrigin(const std::string& window) {
  std::istringstream lines(xdotool("getwindowgeometry --shell " + window));
  Point origin;
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 is a prefix test. A coordinate that isn't printed stays 0.
    if (line.rfind("X=", 0) == 0) origin.x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) origin.y = std::stoi(line.substr(2));
  }
  return origin;
}

Point LauncherE2E::at(const std::string& key, int dx, int dy) {
  const auto& place = layout_.at(lower(key));
  // The origin is asked for on every call, so a moved or replaced window is followed. With the
  // window at (100, 50), a title height of 38 and a place at left 20, top 30, the offset (5, 6)
  // gives (125, 124).
  const Point origin = windowOrigin(launcherWindow(5s));
  return {origin.x + place.at("left").get<int>() + dx, origin.y + look_->titleHeight + place.at("top").get<int>() + dy};
}

Point LauncherE2E::centre(const std::string& key) {
  const auto& place = layout_.at(lower(key));
  return at(key, place.at("width").get<int>() / 2, place.at("high").get<int>() / 2);
}

void LauncherE2E::tap(Point p) {
  int status = -1;
  // The pauses separate move, press and release, giving the launcher time to handle each as its
  // own event.
  xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " sleep 0.3 mousedown 1 sleep 0.1 mouseup 1",
          &status);
  ASSERT_EQ(status, 0);
}

Screenshot LauncherE2E::screenshot(const std::string& name) {
  std::string keep;
  if (!name.empty()) keep = (dir_.path() / (name + ".png")).string();
  return testing_support::takeScreenshot(x_->display(), keep);
}

bool LauncherE2E::waitForScreen(const std::string& name, const std::function<bool(const Screenshot&)>& ok,
                                std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool good = false;
  do {
    const Screenshot shot = screenshot(name);
    // An empty screenshot counts as a failed try and never reaches `ok`, which may then read
    // pixels freely.
    good = !shot.empty() && ok(shot);
    if (!good) std::this_thread::sleep_for(100ms);
  } while (!good && std::chrono::steady_clock::now() < end);
  if (const char* keep = std::getenv("E2E_SHOTS"); keep && *keep) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Errors go into `ec` and are ignored: failing to keep a picture must not fail the test. A
    // kept file is named like "Https.FirstInstallOverHttps-main.png".
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::copy_file(dir_.path() / (name + ".png"),
                  fs::path(keep) / (fileName(std::string(info->test_suite_name()) + "." + info->name()) + "-" + name + ".png"),
                  fs::copy_options::overwrite_existing, ec);
  }
  return good;
}

double LauncherE2E::barFill(const Screenshot& shot) {
  const auto& place = layout_.at("dw_progressbar");
  const int width = place.at("width").get<int>();
  const Point left = at("dw_progressBar", 0, place.at("high").get<int>() / 2);
  int filled = 0;
  // Counts matching pixels across the whole width instead of looking for an edge: 150 orange
  // pixels in a bar 600 wide give 0.25.
  for (int i = 0; i < width; ++i) {
    if (shot.at(left.x + i, left.y) == Rgb{240, 140, 26}) ++filled;
  }
  return static_cast<double>(filled) / width;
}

Rgb LauncherE2E::pixel(const Screenshot& shot, const std::string& key, int dx, int dy) {
  const Point p = at(key, dx, dy);
  return shot.at(p.x, p.y);
}

bool LauncherE2E::downloadWindowShown(const Screenshot& shot) {
  // Holds only while the fill has not reached x 590, where the bar would turn orange.
  return pixel(shot, "dw_progressBar", 590, 6) == look_->barBackground;
}

bool LauncherE2E::checkWindowShown(const Screenshot& shot) {
  if (!(pixel(shot, "cw_icon", 20, 6) == Rgb{240, 140, 26})) return false;
  // Plain background where the bar would be rules out the download window.
  if (!(pixel(shot, "dw_progressBar", 500, 6) == look_->background)) return false;
  return !look_->dots || !(pixel(shot, "cw_window", 304, 244) == look_->background);
}

nlohmann::json LauncherE2E::waitForGame(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  do {
    const std::string text = testing_support::readFile(gameRecordFile());
    if (!text.empty()) return nlohmann::json::parse(text);
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < end);
  // Becomes a JSON null, which callers test with is_null().
  return nullptr;
}

std::vector<long> LauncherE2E::logPositions(const std::vector<std::string>& texts) const {
  // One copy of the output serves all texts, so their offsets can be compared. Each offset is that
  // of the first occurrence; as -1 sorts before any hit, an order check must also require the
  // first offset to be at least 0.
  const std::string log = launcherOutput();
  std::vector<long> at;
  for (const auto& text : texts) {
    const auto found = log.find(text);
    at.push_back(found == std::string::npos ? -1 : static_cast<long>(found));
  }
  return at;
}

std::vector<std::string> LauncherE2E::trackingKinds() const {
  std::vector<std::string> kinds;
  const std::string marker = R"("qv_kind":")";
  for (const auto& post : server_->records("tracking")) {
    const std::string body = post["body"];
    // A plain text search, so it relies on the body having no space around the colon. In
    // {"qv_kind":"zb_unpackage"} the marker is at 1 and 11 long, the closing quote is at 24, and
    // 24 - 1 - 11 leaves the 12 characters of the value. A record without the marker yields "?",
    // keeping one entry per record.
    const auto at = body.find(marker);
    kinds.push_back(at == std::string::npos ? "?"
                                            : body.substr(at + marker.size(), body.find('"', at + marker.size()) -
                                                                                 at - marker.size()));
  }
  return kinds;
}

long long LauncherE2E::servedBytes() const {
  long long total = 0;
  for (const auto& request : server_->records("cdn")) {
    // Repeated requests for the same file each add to the total.
    if (!request["path"].get<std::string>().ends_with(".blockmap")) total += request["bytes"].get<long long>();
  }
  return total;
}

}  // namespace e2e
