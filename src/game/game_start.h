// Starting the installed game, and the player edition's web start page.
#pragma once

#include <string>

namespace launcher {

// Starts the game of install root `root` and ends the process once it runs.
void LaunchGameShell(std::string root);

// Opens the player edition's start page in the browser and ends the process with status 0.
void PopWebPage();

}  // namespace launcher
