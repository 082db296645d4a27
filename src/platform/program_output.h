// Running a helper program to its end without a console window, with its standard
// output and standard error collected into one buffer (the archiver).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

struct ProgramRun {
  int exitStatus = 0;      // the program's exit status; -1 when it did not exit normally
  std::string output;      // standard output and standard error, interleaved as written
  std::string statusText;  // "exit status N" or how it ended otherwise; empty on status 0

  bool succeeded() const { return statusText.empty(); }
};

// Sees the output as it arrives, one read at a time (cut anywhere), on the calling thread.
using OutputListener = std::function<void(std::string_view bytes)>;

// Starts `program` (a path, no search, no shell) with `args` as separate arguments,
// standard input empty, no console window; waits for it to end. An error only when
// it could not be started. `onOutput`, when given, also gets every read as it comes; when it
// throws, it gets no more, the output is still collected and the program waited for, and then
// its exception goes on to the caller. With `keepHeard` false, what the listener heard is left out
// of `output` (a long output it reads for itself); from the read it threw on, all is kept.
Result<ProgramRun> runProgramCollectingOutput(const std::string& program, const std::vector<std::string>& args,
                                              const OutputListener& onOutput = {}, bool keepHeard = true);

// Name of the operating system for log lines: "windows" or "linux".
const char* operatingSystemName();

}  // namespace platform
