#include "ui/windows.h"

#include <chrono>
#include <thread>

#include "common/launcher_values.h"
#include "install/disk_rules.h"

namespace launcher {

// FIXME: the toolkit application, theme and window are not brought up yet.
void AppInit() {
  // The domestic look installs into "R58" instead of "Orvane".
  if (launcherValues().isR58()) diskState().defaultFolderName = "R58";
}

void MainWindows(const JudgeUpdateMessage& /*message*/) {}

// Until the toolkit's event loop exists, the main thread waits here as the loop would,
// so that the game-start task is the one that ends the process.
void ShowCheckWindow(bool run) {
  while (run) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace launcher
