// The game's environment and version (config.json) and the external version-choice program.
#pragma once

#include <string>

namespace launcher {

// Runs the version-choice program at `path` and waits until it has finished.
void StartCustomVersionUI(const std::string& path);

// Reads config.json at `path`, then fetches the current version and its file list.
void ChooseVersionProcess(const std::string& path);

}  // namespace launcher
