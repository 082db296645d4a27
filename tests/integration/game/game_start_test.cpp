// The game start with the real sample game: parameters, lock wait, notices 5 and 9.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/json_record.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "game/game_lock.h"
#include "game/game_start.h"
#include "platform/process.h"
#include "platform/start_program.h"
#include "support/temp_dir.h"
#include "support/wine.h"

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

// An install root with the sample game in its game folder under `programName`.
struct GameInstall {
  TempDir dir;
  fs::path root = dir.path() / "Overseas_Editor_Win64";
  fs::path gameFolder = root / "WindowsNoEditor";
  fs::path record = dir.path() / "record.json";
  fs::path lock = root / "ZembrialSaved/Saved/launcher.lock";

  explicit GameInstall(const std::string& programName, const std::string& edition = "Overseas_Editor_Win64",
                       std::vector<std::string> args = {"launcher"}) {
    fs::create_directories(gameFolder);
    if (!programName.empty()) fs::copy_file(SAMPLE_GAME_PATH, gameFolder / programName);
    setEnv("SAMPLE_GAME_RECORD", record.string());
    setEnv("SAMPLE_GAME_HOLD_MS", "1000");
    setEnv("SAMPLE_GAME_LOCK_DELAY_MS", "0");
    resetLauncherValues();
    launcherValues().editionKey = edition;
    launcherValues().args = std::move(args);
    gameWaitSettings() = GameWaitSettings{100ms, 0ms};
    noticeSettings().endingBoxTimeout = 10s;
    noticeSettings().present = [](std::string_view text, std::string_view caption, platform::BoxButtons) {
      std::fprintf(stderr, "NOTICE %s|%s\n", std::string(caption).c_str(), std::string(text).c_str());
      return platform::BoxAnswer::Ok;
    };
  }
  ~GameInstall() {
    // The game outlives the launcher; let it release its lock before the folder goes.
    waitFor([&] { return !fs::exists(lock); });
    noticeSettings() = NoticeSettings{};
    gameWaitSettings() = GameWaitSettings{};
    resetLauncherValues();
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
    EXPECT_TRUE(waitFor([&] { return fs::exists(record); })) << "the sample game never ran";
    auto decoded = json::decode<SampleGameRecord>(readFile(record));
    EXPECT_TRUE(decoded.ok()) << readFile(record);
    return decoded.ok() ? decoded.value() : SampleGameRecord{};
  }
};

// Under Wine a game started by a death test's child process never runs (the same start from
// the test process itself does); FIXME: find out why before relying on these there.
#define SKIP_GAME_START_FROM_DEATH_TEST_UNDER_WINE()                                              \
  if (!testing_support::wineVersion().empty())                                                  \
  GTEST_SKIP() << "under Wine " << testing_support::wineVersion()                               \
               << " a program started from a death test's child process never runs"

std::string currentDir() {
  const auto text = fs::current_path().u8string();
  return std::string(text.begin(), text.end());
}

TEST(LaunchGameShell, EditorCommandLineFromParameterJson) {
  SKIP_GAME_START_FROM_DEATH_TEST_UNDER_WINE();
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
    EXPECT_EXIT(LaunchGameShell(install.root.string()), ::testing::ExitedWithCode(1), "");
    const auto record = install.started();
    const std::string programPath = (install.gameFolder / c.program).string();
    EXPECT_EQ(record.args, c.args.empty() ? std::vector<std::string>{programPath} : c.args);
    EXPECT_EQ(record.cwd, currentDir());
  }
}

TEST(LaunchGameShell, PlayerGetsTheDecodedLinkFirst) {
  SKIP_GAME_START_FROM_DEATH_TEST_UNDER_WINE();
  const std::string program = std::string("ZembrialMobile") + platform::executableSuffix();
  GameInstall install(program, "Mobile_Win64", {"launcher", "a%20b+c"});
  EXPECT_EXIT(LaunchGameShell(install.root.string()), ::testing::ExitedWithCode(1), "");
  const auto record = install.started();
  EXPECT_EQ(record.args, (std::vector<std::string>{(install.gameFolder / program).string(), "a b c",
                                                   "-NoLoadingScreen", "-ansimalloc", "-featureleveles31"}));
}

TEST(LaunchGameShell, MalformedLinkGivesAnEmptyFirstArgument) {
  SKIP_GAME_START_FROM_DEATH_TEST_UNDER_WINE();
  const std::string program = std::string("ZembrialMobile") + platform::executableSuffix();
  GameInstall install(program, "Mobile_Win64", {"launcher", "100%"});
  EXPECT_EXIT(LaunchGameShell(install.root.string()), ::testing::ExitedWithCode(1), "");
  const auto record = install.started();
  ASSERT_GE(record.args.size(), 2u);
  EXPECT_EQ(record.args[1], "");
}

TEST(LaunchGameShell, RunningGameRaisesNoticeFive) {
  GameInstall install("ZB.exe");
  setEnv("SAMPLE_GAME_HOLD_MS", "3000");
  // A game already running from this install root holds its lock.
  ASSERT_TRUE(platform::startDetached((install.gameFolder / "ZB.exe").string(), {"ZB.exe"}).ok());
  ASSERT_TRUE(GameInstall::waitFor([&] { return fs::exists(install.lock); }));
  fs::remove(install.record);
  EXPECT_EXIT(LaunchGameShell(install.root.string()), ::testing::ExitedWithCode(1),
              "NOTICE Reminder\\|Please exit .* first to ensure successful start!");
  EXPECT_FALSE(fs::exists(install.record)) << "no second game was started";
}

TEST(LaunchGameShell, MissingExecutableRaisesNoticeNine) {
  GameInstall install("");
  EXPECT_EXIT(LaunchGameShell(install.root.string()), ::testing::ExitedWithCode(1),
              "NOTICE Error\\|Start .*WindowsNoEditor.ZB\\.exe error！");
}

TEST(LaunchGameShell, EndsAsSoonAsTheGameHoldsItsLock) {
  SKIP_GAME_START_FROM_DEATH_TEST_UNDER_WINE();
  GameInstall install("ZB.exe");
  gameWaitSettings() = GameWaitSettings{};  // the real 2 s start delay and 3 s checks
  setEnv("SAMPLE_GAME_HOLD_MS", "8000");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(LaunchGameShell(install.root.string()), ::testing::ExitedWithCode(1), "");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Ten unanswered checks would take 32 s; a held lock ends it at the first check.
  EXPECT_LT(elapsed, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  EXPECT_TRUE(fs::exists(install.lock)) << "the game still runs when the launcher has ended";
}

}  // namespace
}  // namespace launcher
