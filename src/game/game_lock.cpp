/*
 * Tells from the lock file whether the game is running, and keeps the launcher alive for a while
 * after a start until that lock is seen.
 */
#include "game/game_lock.h"

#include <thread>

#include "common/ending.h"
#include "common/paths.h"
#include "platform/file_lock.h"

namespace launcher {

std::string gameLockPath(const std::string& gameFolder) {
  return paths::joinPath(paths::dirPath(gameFolder), "/ZembrialSaved/Saved/launcher.lock");
}

bool checkIsAlreadyAlive(const std::string& gameFolder) {
  const std::string lock = gameLockPath(gameFolder);
  auto exists = paths::PathExists(lock);
  if (!exists.ok() || !exists.value()) return false;
  if (platform::deleteLockFileUnlessHeld(lock) == platform::LockFileState::Held) return true;
  auto stillThere = paths::PathExists(lock);
  // A file that was not reported held but is still there also counts as a running game.
  return stillThere.ok() && stillThere.value();
}

void beforeLauncherClose(const std::string& gameFolder, int checks) {
  for (int i = 0; i < checks; ++i) {
    // The wait comes first, giving the game time to take its lock.
    std::this_thread::sleep_for(gameWaitSettings().checkInterval);
    if (checkIsAlreadyAlive(gameFolder)) endProcess(1);
  }
  endProcess(1);
}

GameWaitSettings& gameWaitSettings() {
  static GameWaitSettings settings;
  return settings;
}

}  // namespace launcher
