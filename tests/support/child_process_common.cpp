// The parts of ChildProcess that are the same on every platform.
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace testing_support {

// A zero deadline makes this a single check. If the child has ended, that check also collects it,
// and a later wait returns the stored status.
bool ChildProcess::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

std::string ChildProcess::out() const { return readFile(outPath_); }
std::string ChildProcess::err() const { return readFile(errPath_); }

RunResult runToEnd(const ChildOptions& options, std::chrono::milliseconds deadline) {
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child(options);
  auto status = child.wait(deadline);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The output is read before child is destroyed, which ends an overdue program and deletes its
  // files.
  return {status.value_or(-1), child.out(), child.err(), elapsed};
}

}  // namespace testing_support
