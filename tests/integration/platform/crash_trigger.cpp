// The crash the crash-report tests need, compiled only into the suites' twin of the launcher
// (launcher_with_crash_trigger): LAUNCHER_TEST_CRASH=main or thread writes through a null pointer on
// the main thread or on a thread it starts; abort calls std::abort; throw throws an exception nobody
// catches (std::terminate then aborts). Each logs the thread ids first.
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "log/log.h"
#include "platform/crash_report.h"

namespace launcher {

// Not static and never inlined: the backtrace of the crash names it. Out of UBSan's reach: its check
// of the null store would end the process before the fault the handler is there to report.
[[gnu::noinline]] __attribute__((no_sanitize("undefined"))) void writeThroughNull() {
  // Both volatile: GCC drops a plain store through a null pointer, or turns it into a trap.
  volatile int* volatile target = nullptr;
  *target = 1;
}

void crashIfAsked() {
  const char* asked = std::getenv("LAUNCHER_TEST_CRASH");
  if (!asked) return;
  const std::string_view mode(asked);
  LOG_INFO("crash trigger: {} from main thread {}", mode, platform::crashReportThreadId());
  auto crash = [mode] {
    LOG_INFO("crash trigger: crashing thread {}", platform::crashReportThreadId());
    if (mode == "abort") std::abort();
    if (mode == "throw") throw std::runtime_error("crash trigger: never caught");
    writeThroughNull();
  };
  if (mode == "thread") {
    std::thread(crash).join();
  } else {
    crash();
  }
  LOG_ERROR("crash trigger: still running after {}", mode);
}

}  // namespace launcher
