// Starting the installed game when the services cannot be reached (launcherConfig.json's
// "offlineStart"): the spine's road after a version request that gave no usable reply.
#pragma once

#include <optional>
#include <string>

namespace launcher {

// A recorded install the launcher may start without asking the services.
struct InstalledGame {
  std::string root;     // the install root, as the update decision forms it
  std::string version;  // what both version files record
};

// The install folder of the cache file (launcherValues().installFolderCachePath) joined with the
// edition key and, when config.json asks for it, the environment; only when that root holds both
// version files with the same version. Nothing is deleted and no window opens.
std::optional<InstalledGame> recordedInstall();

// After a version request failed with `why`: with a recorded, verified install whose game would
// start now (not the player edition without a link, which opens its web page), asks whether to start
// it. Yes: the installed version becomes the held one, the title and the tracking record follow as
// for an up-to-date start, and the install root is returned for the game start. No ends the
// process with status 1; without such an install notice 3 ends it, as without "offlineStart".
std::string StartInstalledOrEnd(const std::string& why);

}  // namespace launcher
