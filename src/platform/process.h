// The running process: its own executable and the one way it ends.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// Full path of the running executable, UTF-8.
Result<std::string> executablePath();

// Ends the process at once with the status. Child dialogs this process opened
// are closed first so that no box outlives the launcher.
[[noreturn]] void exitProcess(int status);

// Name suffix of programs on this platform: ".exe" on Windows, empty elsewhere.
const char* executableSuffix();

}  // namespace platform

#include <vector>

namespace platform {

// The process arguments as UTF-8 texts; [0] is the program as it was started.
std::vector<std::string> processArguments(int argc, char** argv);

}  // namespace platform
