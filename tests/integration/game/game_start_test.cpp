// The game start with the real sample game: parameters, lock wait, notices 5 and 9.
// LaunchGameShell ends its process, so it runs in game_start_runner.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "common/json_record.h"
#include "platform/process.h"
#include "platform/start_program.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::readFile;
using testing_support::TempDir;

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

struct SampleGameRecord {
  std::vector<std::string> args;
  std::string cwd;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("args", &SampleGameRecord::args),
                           json::jsonField("cwd", &SampleGameRecord::cwd));
  }
};

// An install root with the sample game in its game folder under `programName`. The game start
// runs in game_start_runner, a process of its own as in the launcher.
struct GameInstall {
  TempDir dir;
  fs::path root = dir.path() / "Overseas_Editor_Win64";
  fs::path gameFolder = root / "WindowsNoEditor";
  fs::path record = dir.path() / "record.json";
  fs::path lock = root / "ZembrialSaved/Saved/launcher.lock";
  std::string edition;
  std::vector<std::string> launcherArgs;

  explicit GameInstall(const std::string& programName, std::string edition = "Overseas_Editor_Win64",
                       std::vector<std::string> args = {"launcher"})
      : edition(std::move(edition)), launcherArgs(std::move(args)) {
    fs::create_directories(gameFolder);
    if (!programName.empty()) fs::copy_file(SAMPLE_GAME_PATH, gameFolder / programName);
    // In this process too: a test may start the game itself.
    gameEnv("SAMPLE_GAME_RECORD", record.string());
    gameEnv("SAMPLE_GAME_HOLD_MS", "1000");
    gameEnv("SAMPLE_GAME_LOCK_DELAY_MS", "0");
  }
  ~GameInstall() {
    // The game outlives the launcher; let it release its lock before the folder goes.
    waitFor([&] { return !fs::exists(lock); });
  }

  void gameEnv(const char* name, const std::string& value) {
    setEnv(name, value);
    env[name] = value;
  }
  // For the game start's process alone.
  void runnerEnv(const char* name, const std::string& value) { env[name] = value; }

  // LaunchGameShell on this install in its own process, with the runner's waits ("quick", "patient" or
  // the launcher's "real" ones: game_start_runner.cpp).
  testing_support::RunResult launch(const std::string& waits = "quick") const {
    std::vector<std::string> args = {std::string(LAUNCHER_BIN_DIR) + "/game_start_runner" +
                                         platform::executableSuffix(),
                                     root.string(), edition, waits};
    args.insert(args.end(), launcherArgs.begin(), launcherArgs.end());
    auto run = testing_support::runToEnd({args, env, ""}, 60s);
    said = run.err;
    return run;
  }

  static bool waitFor(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }

  void parameters(const std::string& text) const {
    dir.write("Overseas_Editor_Win64/WindowsNoEditor/ZB/Content/StartParameter/parameter.json", text);
  }

  SampleGameRecord started() const {
    EXPECT_TRUE(waitFor([&] { return fs::exists(record); })) << "the sample game never ran; the game start said:\n"
                                                             << said;
    auto decoded = json::decode<SampleGameRecord>(readFile(record));
    EXPECT_TRUE(decoded.ok()) << readFile(record);
    return decoded.ok() ? decoded.value() : SampleGameRecord{};
  }

 private:
  std::map<std::string, std::optional<std::string>> env;
  mutable std::string said;  // the last game start's standard error
};

// The game start ended with status 1 and its standard error matches `pattern`.
void expectEndsWithOne(const testing_support::RunResult& run, const std::string& pattern = "") {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(std::regex_search(run.err, std::regex(pattern))) << "expected /" << pattern << "/ in:\n" << run.err;
}

std::string currentDir() {
  const auto text = fs::current_path().u8string();
  return std::string(text.begin(), text.end());
}

TEST(LaunchGameShell, EditorCommandLineFromParameterJson) {
  const std::vector<std::string> defaults = {"-NoLoadingScreen", "-RunType=1", "-ansimalloc", "-featureleveles31"};
  struct Case {
    const char* name;
    std::optional<std::string> parameterJson;
    std::string program;               // file name in the game folder
    std::vector<std::string> args;     // empty: the program's path alone
  } cases[] = {
      {"no parameter.json", std::nullopt, "ZB.exe", defaults},
      {"START_PATH in a sub-folder", R"({"START_PATH":"Bin/Win64/Game.exe","start_args":["-a","b c",""]})",
       "Game.exe", {"-a", "b c", ""}},
      {"empty START_ARGS", R"({"START_PATH":"WindowsNoEditor/Game.exe","START_ARGS":[]})", "Game.exe", {}},
      {"null START_ARGS", R"({"START_PATH":"Game.exe","START_ARGS":null})", "ZB.exe", defaults},
      {"no START_ARGS", R"({"START_PATH":"Game.exe"})", "ZB.exe", defaults},
      {"malformed", R"({"START_PATH":"Game.exe","START_ARGS":[1]})", "ZB.exe", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameInstall install(c.program);
    if (c.parameterJson) install.parameters(*c.parameterJson);
    expectEndsWithOne(install.launch());
    const auto record = install.started();
    const std::string programPath = (install.gameFolder / c.program).string();
    EXPECT_EQ(record.args, c.args.empty() ? std::vector<std::string>{programPath} : c.args);
    EXPECT_EQ(record.cwd, currentDir());
  }
}

TEST(LaunchGameShell, PlayerGetsTheDecodedLinkFirst) {
  const std::string program = std::string("ZembrialMobile") + platform::executableSuffix();
  GameInstall install(program, "Mobile_Win64", {"launcher", "a%20b+c"});
  expectEndsWithOne(install.launch());
  const auto record = install.started();
  EXPECT_EQ(record.args, (std::vector<std::string>{(install.gameFolder / program).string(), "a b c",
                                                   "-NoLoadingScreen", "-ansimalloc", "-featureleveles31"}));
}

TEST(LaunchGameShell, MalformedLinkGivesAnEmptyFirstArgument) {
  const std::string program = std::string("ZembrialMobile") + platform::executableSuffix();
  GameInstall install(program, "Mobile_Win64", {"launcher", "100%"});
  expectEndsWithOne(install.launch());
  const auto record = install.started();
  ASSERT_GE(record.args.size(), 2u);
  EXPECT_EQ(record.args[1], "");
}

TEST(LaunchGameShell, RunningGameRaisesNoticeFive) {
  GameInstall install("ZB.exe");
  install.gameEnv("SAMPLE_GAME_HOLD_MS", "3000");
  // A game already running from this install root holds its lock.
  ASSERT_TRUE(platform::startDetached((install.gameFolder / "ZB.exe").string(), {"ZB.exe"}).ok());
  ASSERT_TRUE(GameInstall::waitFor([&] { return fs::exists(install.lock); }));
  fs::remove(install.record);
  expectEndsWithOne(install.launch(), "NOTICE Reminder\\|Please exit .* first to ensure successful start!");
  EXPECT_FALSE(fs::exists(install.record)) << "no second game was started";
}

TEST(LaunchGameShell, MissingExecutableRaisesNoticeNine) {
  GameInstall install("");
  expectEndsWithOne(install.launch(), "NOTICE Error\\|Start .*WindowsNoEditor.ZB\\.exe error！");
}

// Work the install left going (the archive's removal) is waited for before the game starts, so it
// also ends before the process does.
TEST(LaunchGameShell, WaitsForTheInstallsUnfinishedWorkBeforeTheGame) {
  GameInstall install("ZB.exe");
  const fs::path marker = install.dir.path() / "unfinished.txt";
  install.runnerEnv("GAME_START_UNFINISHED", marker.string());
  expectEndsWithOne(install.launch());
  install.started();
  ASSERT_TRUE(fs::exists(marker)) << "the process ended before the work did";
  EXPECT_EQ(readFile(marker), "the game had not started");
}

TEST(LaunchGameShell, EndsAsSoonAsTheGameHoldsItsLock) {
  GameInstall install("ZB.exe");
  install.gameEnv("SAMPLE_GAME_HOLD_MS", "8000");
  const auto start = std::chrono::steady_clock::now();
  expectEndsWithOne(install.launch("real"));  // the real 2 s start delay and 3 s checks
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Ten unanswered checks would take 32 s; a held lock ends it at the first check.
  EXPECT_LT(elapsed, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  EXPECT_TRUE(fs::exists(install.lock)) << "the game still runs when the launcher has ended";
}

// A program started and left to itself is still heard when it ends: the game start logs its status,
// so a game that ends before its lock is seen leaves a trace.
TEST(StartDetached, TellsHowTheProgramEnded) {
  const struct {
    const char* name;
    bool recordWritable;
    int status;
  } cases[] = {{"ran to its end", true, 0}, {"could not write its record", false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameInstall install("ZB.exe");
    install.gameEnv("SAMPLE_GAME_HOLD_MS", "0");
    if (!c.recordWritable) install.gameEnv("SAMPLE_GAME_RECORD", (install.dir.path() / "none" / "record.json").string());
    // Shared: the program may end after a failed wait here.
    auto ended = std::make_shared<std::promise<int>>();
    auto status = ended->get_future();
    ASSERT_TRUE(platform::startDetached((install.gameFolder / "ZB.exe").string(), {"ZB.exe"},
                                        [ended](int code) { ended->set_value(code); })
                    .ok());
    ASSERT_EQ(status.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(status.get(), c.status);
  }
}

TEST(LaunchGameShell, LogsTheGamesEndWhenItEndsBeforeTheLauncher) {
  GameInstall install("ZB.exe");
  install.gameEnv("SAMPLE_GAME_HOLD_MS", "0");
  install.gameEnv("SAMPLE_GAME_RECORD", (install.dir.path() / "none" / "record.json").string());
  // Checks a second apart: the game has ended long before they are done, even where programs start slowly.
  const auto run = install.launch("patient");
  expectEndsWithOne(run, "the game ended with status 2 \\(0x2\\) after [0-9]+ ms");
}

}  // namespace
}  // namespace launcher
