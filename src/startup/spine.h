// The start-up sequence: from the single-instance check to the toolkit's event loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "update/start_repair.h"

namespace launcher {

// Process initialisation before the sequence: the logger, the arguments, test-only settings.
void initProcess(const std::vector<std::string>& args);

// The argument of the Start menu's repair shortcut: every game file's content is checked before the start.
inline constexpr std::string_view kRepairSwitch = "--repair";

// The whole sequence; returns the exit status when it ends without ending the process itself.
int runLauncher(const std::vector<std::string>& args);

// The install root recorded by an earlier run, joined with the edition key. Without
// one the main window opens for a first install and the process ends in it.
std::string checkInstallFoldCacheValid();

// Step 5: the launcher's own update check. On an update the installer's download and the update
// window take over and the process ends; otherwise the installer that put this version in place is
// removed and the start-up goes on.
void updateLauncherOrGoOn();

// Steps 7 to 10: config.json beside the launcher, the version and its file list, the recorded install
// folder and the update decision; or, with offlineStart and no usable version reply, the question
// whether to start the installed version. Returns the install root whose game starts now; every
// other outcome ends the process. Before it returns, the installed files are looked at as `how` says
// and what is wrong is repaired (start_repair.h).
std::string chooseGameToStart(InstallCheck how = InstallCheck::Presence);

}  // namespace launcher
