// The launcher window and its contents.
#pragma once

#include "install/check_editor.h"

namespace launcher {

// Brings up the toolkit application, the theme and the launcher window.
void AppInit();

// Shows the main window with `message` and runs the event loop; returns when the loop ends.
void MainWindows(const JudgeUpdateMessage& message);

// Switches to the check window; with `run` also shows it and runs the event loop.
void ShowCheckWindow(bool run);

}  // namespace launcher
