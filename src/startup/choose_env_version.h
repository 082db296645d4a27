// The game's environment and version (config.json) and the external version-choice program.
#pragma once

#include <chrono>
#include <string>

#include "platform/result.h"
#include "services/get_resources_uri.h"

namespace launcher {

// Starts the version-choice program at `path` and returns when it has finished; a program
// that cannot be started ends the process with notice 9.
void StartCustomVersionUI(const std::string& path);

// Waits until the lock file at `lockPath` has appeared and then until its holder has let it go.
void BeforeLauncherContinue(const std::string& lockPath);

// True while a program holds the lock file; a lock file nobody holds is deleted.
bool checkUIAlive(const std::string& lockPath);

// Reads config.json at `path` into envValues().config; a file that is not a valid record ends
// the process with the "config.json format error!" box.
void initConfig(const std::string& path);

// Reads config.json at `path`, fetches the version and its file list and sets envValues().
void ChooseVersionProcess(const std::string& path);
// The same; with ServiceFailure::Report a version request without a usable reply asks for no
// file list and returns its error (envValues() set all the same) instead of raising notice 3.
platform::Result<void> ChooseVersionProcess(const std::string& path, ServiceFailure onVersionFailure);

// Pause between two looks at the lock file (tests shorten it).
std::chrono::milliseconds& versionChoicePollInterval();

}  // namespace launcher
