#include "game/game_start.h"

namespace launcher {

// FIXME: the game start is not built yet.
void LaunchGameShell(std::string /*root*/) {}

// FIXME: the web start page is not built yet.
void PopWebPage() {}

}  // namespace launcher
