// What the process leaves behind when it dies of a fault nobody handles. Windows: a minidump in the
// log file's folder (the newest few kept) and one log line naming it. Linux: the signal and a
// backtrace appended to the log file. Either way the process then ends as it would have without it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace platform {

struct CrashReportSettings {
  std::string logPath;  // the log file; its folder takes the minidumps
  std::string version;  // the launcher's version: in the dump's name and the report line
  int keptDumps = 5;    // dumps kept in the folder, the new one included (Windows)
};

// Installs the handlers; once, at start-up. Everything a crash needs (the open log file, the
// folder's full name) is made ready now: a crashed process is no place to allocate or open files.
// When the log file can't be opened the report goes to standard error only and the error says why.
Result<void> installCrashReport(const CrashReportSettings& settings);

// The number a crash report gives the calling thread: the thread id on Windows (the one a
// minidump's thread list holds), the kernel's task id on Linux.
std::uint64_t crashReportThreadId();

}  // namespace platform
