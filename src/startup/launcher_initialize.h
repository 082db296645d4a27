// Reading resources/launcherConfig.json into the process-wide launcher values.
#pragma once

#include <cstdint>
#include <string>

#include "common/launcher_values.h"
#include "platform/result.h"

namespace launcher {

// Decodes the file's bytes; the error text names the fault.
platform::Result<launcherConfig> decodeLauncherConfig(const std::string& bytes);

// The optional "offlineStart" key of the file's bytes (any letter case, as every key): true only
// for a JSON true. Another value is logged and reads as absent, so a file that decoded before
// the key existed still does.
bool offlineStartOf(const std::string& bytes);
// The optional "downloadSpeedLimit" key: a non-negative whole number of bytes a second; any other
// value is logged and read as 0 (no cap), so a file with a mistaken value still starts.
std::int64_t downloadSpeedLimitOf(const std::string& bytes);

// Fills the launcher values from the file at `path`, or shows the format-error box and ends the process.
void LauncherInitialize(const std::string& path);

}  // namespace launcher
