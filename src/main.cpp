// The launcher: installs, updates, verifies and starts the game.
#include "platform/process.h"
#include "startup/spine.h"

int main(int argc, char** argv) { return launcher::runLauncher(platform::processArguments(argc, argv)); }
