// The launcher: installs, updates, verifies and starts the game.
#include "log/log.h"
#include "platform/crash_report.h"
#include "platform/process.h"
#include "startup/spine.h"

#ifdef LAUNCHER_CRASH_TRIGGER
namespace launcher {
// Only in the suites' twin of the launcher (tests/integration/platform/crash_trigger.cpp).
void crashIfAsked();
}  // namespace launcher
#endif

int main(int argc, char** argv) {
  // First of all, so that a fault anywhere later leaves a report beside the log. When the log file
  // can't be opened the logger says so on standard error, where the report then goes alone.
  (void)platform::installCrashReport({logging::kDefaultLogPath, LAUNCHER_VERSION});
#ifdef LAUNCHER_CRASH_TRIGGER
  launcher::crashIfAsked();
#endif
  return launcher::runLauncher(platform::processArguments(argc, argv));
}
