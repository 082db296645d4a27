// The launcher's game start (LaunchGameShell) in a process of its own, as in the launcher, for
// game_start_test. A death test will not do on Windows: its child runs the test again from the
// start, so it prepares another install folder than the one the test then looks at.
//
//   game_start_runner <install root> <edition> <quick|patient|real> [launcher arguments...]
//
// quick: checks 100 ms apart and no start delay; patient: checks a second apart, no start delay; real:
// the launcher's own waits. Notices go to
// standard error as "NOTICE <caption>|<text>" and are answered at once; so do the log lines. With GAME_START_UNFINISHED
// set to a file, the game start is handed work still going (as the install's archive removal): after
// half a second it writes there whether the game's record (SAMPLE_GAME_RECORD) exists yet.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/launcher_values.h"
#include "common/notices.h"
#include "game/game_lock.h"
#include "game/game_start.h"
#include "log/log.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const std::vector<std::string> args = platform::processArguments(argc, argv);
  if (args.size() < 4 || (args[3] != "quick" && args[3] != "patient" && args[3] != "real")) {
    std::fprintf(stderr, "usage: game_start_runner <install root> <edition> <quick|patient|real> [arguments...]\n");
    return 2;
  }
  launcher::launcherValues().editionKey = args[2];
  launcher::launcherValues().args.assign(args.begin() + 4, args.end());
  if (args[3] == "quick") launcher::gameWaitSettings() = launcher::GameWaitSettings{100ms, 0ms};
  if (args[3] == "patient") launcher::gameWaitSettings() = launcher::GameWaitSettings{1s, 0ms};
  logging::setShared(std::make_unique<logging::Logger>(nullptr, stderr));
  launcher::noticeSettings().endingBoxTimeout = 10s;
  launcher::noticeSettings().present = [](std::string_view text, std::string_view caption, platform::BoxButtons) {
    std::fprintf(stderr, "NOTICE %.*s|%.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    return platform::BoxAnswer::Ok;
  };
  std::jthread unfinished;
  if (const char* marker = std::getenv("GAME_START_UNFINISHED")) {
    const char* record = std::getenv("SAMPLE_GAME_RECORD");
    unfinished = std::jthread([marker = std::string(marker), record = std::string(record ? record : "")] {
      std::this_thread::sleep_for(500ms);
      const bool started = !record.empty() && std::filesystem::exists(record);
      std::ofstream(marker) << (started ? "the game had started" : "the game had not started");
    });
  }
  launcher::LaunchGameShell(args[1], std::move(unfinished));
}
