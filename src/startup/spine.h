// The start-up sequence: from the single-instance check to the toolkit's event loop.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// Process initialisation before the sequence: the logger, the arguments, test-only settings.
void initProcess(const std::vector<std::string>& args);

// The whole sequence; returns the exit status when it ends without ending the process itself.
int runLauncher(const std::vector<std::string>& args);

// The install root recorded by an earlier run, joined with the edition key. Without
// one the main window opens for a first install and the process ends in it.
std::string checkInstallFoldCacheValid();

}  // namespace launcher
