// The game's lock file: held while the game runs; the launcher waits for it before leaving.
#pragma once

#include <chrono>
#include <string>

namespace launcher {

// The install root (directory part of `gameFolder`) joined with "/ZembrialSaved/Saved/launcher.lock".
std::string gameLockPath(const std::string& gameFolder);

// True when the game started from `gameFolder` holds its lock file. A stale lock
// file (its game has ended) is deleted on the way.
bool checkIsAlreadyAlive(const std::string& gameFolder);

// Checks `checks` times, `gameWaitSettings().checkInterval` apart, and ends the
// process with status 1 as soon as the game holds its lock, or after the last check.
[[noreturn]] void beforeLauncherClose(const std::string& gameFolder, int checks);

struct GameWaitSettings {
  std::chrono::milliseconds checkInterval{3000};
  std::chrono::milliseconds startDelay{2000};  // before the game start looks for a running game
};
GameWaitSettings& gameWaitSettings();

}  // namespace launcher
