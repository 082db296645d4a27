#include "ui/windows.h"

namespace launcher {

// FIXME: the toolkit and the windows are not built yet; these show nothing.
void AppInit() {}

void MainWindows(const JudgeUpdateMessage& /*message*/) {}

void ShowCheckWindow(bool /*run*/) {}

}  // namespace launcher
