// Starting other programs: detached without a console window, and the browser.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// Starts `program` without waiting and without a console window. `commandLine` is the
// whole argument vector the program receives, its first element included (Windows:
// quoted by the CommandLineToArgvW rules; the program is named separately, so that
// first element need not be the program's path). The program inherits the working
// folder and the environment, and outlives this process. `ended`, when given, hears the program's
// exit status (Linux: its exit code, or 128 plus the signal that ended it; Windows: its exit code)
// on a thread of its own, if it ends while this process still runs.
Result<void> startDetached(const std::string& program, const std::vector<std::string>& commandLine,
                           std::function<void(int status)> ended = {});

// Hands `address` to the user's default browser and waits for the hand-over program
// (Windows: rundll32 url.dll,FileProtocolHandler; Linux: xdg-open found on PATH).
Result<void> openInBrowser(const std::string& address);

}  // namespace platform
