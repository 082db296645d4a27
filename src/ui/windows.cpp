#include "ui/windows.h"

#include <chrono>
#include <thread>

namespace launcher {

// FIXME: the toolkit and the windows are not built yet; these show nothing.
void AppInit() {}

void MainWindows(const JudgeUpdateMessage& /*message*/) {}

// Until the toolkit's event loop exists, the main thread waits here as the loop would,
// so that the game-start task is the one that ends the process.
void ShowCheckWindow(bool run) {
  while (run) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace launcher
