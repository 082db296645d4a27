#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crash_report.h"
#include "platform/crash_text.h"

namespace platform {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Written once by installCrashReport, read by the handler.
struct CrashState {
  int logFd = -1;
  long utcOffset = 0;  // seconds east of UTC when the handler was installed
  char version[64] = {};
};

CrashState& crashState() {
  static CrashState state;
  return state;
}

// A stack overflow leaves no stack for the handler: the main thread's report runs on this one.
alignas(16) char alternateStack[64 * 1024];

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
  }
  return "?";
}

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Only async-signal-safe calls from here on: the process is in an unknown state.
void onFatalSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const CrashState& state = crashState();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  crashtext::FixedText<512> line;
  line.logLineStart(crashtext::civilTime(now.tv_sec + state.utcOffset), static_cast<int>(now.tv_nsec / 1000000))
      .text("crash: signal ")
      .number(static_cast<unsigned>(signal))
      .text(" (")
      .text(signalName(signal))
      .text(")");
  if (signal != SIGABRT) line.text(" at address ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
  line.text(" in thread ")
      .number(crashReportThreadId())
      .text(" of launcher ")
      .text(state.version)
      .text("; backtrace:\n");

  void* frames[64];
  const int count = backtrace(frames, 64);
  for (const int fd : {state.logFd, STDERR_FILENO}) {
    if (fd < 0) continue;
    writeAll(fd, line.data(), line.size());
    backtrace_symbols_fd(frames, count, fd);
  }
  errno = savedErrno;
  // SA_RESETHAND put the default action back; the signal is blocked until this returns, so it ends
  // the process then, with the status (and core) it would have had.
  raise(signal);
}

}  // namespace

std::uint64_t crashReportThreadId() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

Result<void> installCrashReport(const CrashReportSettings& settings) {
  CrashState& state = crashState();
  std::strncpy(state.version, settings.version.c_str(), sizeof state.version - 1);
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) state.utcOffset = local.tm_gmtoff;

  // The first call loads the unwinder (it allocates); the handler's call must not.
  void* frame[1];
  backtrace(frame, 1);

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);

  // The logger's own file, opened a second time for appending: the report must not wait for the
  // logger's lock, which the crashed thread may hold.
  state.logFd = open(settings.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (state.logFd < 0) {
    return Error{"crash reports go to standard error only: cannot open " + settings.logPath + ": " +
                 std::strerror(errno)};
  }
  return {};
}

}  // namespace platform
