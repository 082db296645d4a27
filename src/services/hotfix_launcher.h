// The launcher's own update through the maker's version-distribution service.
#pragma once

#include <string>

namespace launcher {

// "update" when a newer launcher is published, else "pass".
std::string CheckNeedHotfix();

// On "update": downloads the installer into `launcherParentDir`, starts it and ends the process.
void ProcessAfterCheckHotfix(const std::string& status, const std::string& launcherParentDir);

}  // namespace launcher
