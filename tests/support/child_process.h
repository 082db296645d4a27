// Runs a real program for a test: arguments, environment changes, working folder,
// standard output and error collected, wait with a deadline. POSIX: child_process.cpp;
// Windows: child_process_win32.cpp (only Windows programs, of course).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ChildOptions {
  std::vector<std::string> args;                            // args[0] is the program path
  std::map<std::string, std::optional<std::string>> env;  // nullopt removes the variable
  std::string workingDir;                                   // empty: the test's own
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Exit status, or nullopt when the deadline passed first (the child keeps running).
  std::optional<int> wait(std::chrono::milliseconds deadline);
  bool running();
  void kill();
  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  void* handle_ = nullptr;  // the process handle on Windows (child_process_win32.cpp)
  bool reaped_ = false;
  int status_ = -1;
  std::string outPath_, errPath_;
};

struct RunResult {
  int status;
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed;
};

// Runs to completion; fails the test (status -1) when the deadline passes.
RunResult runToEnd(const ChildOptions& options, std::chrono::milliseconds deadline);

}  // namespace testing_support
