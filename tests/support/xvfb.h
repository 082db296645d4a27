// A private X server for tests that show real windows and dialogs.
#pragma once

#include <memory>
#include <string>

namespace testing_support {

class ChildProcess;

class Xvfb {
 public:
  Xvfb();  // starts Xvfb on a free display; throws when it cannot
  ~Xvfb();
  const std::string& display() const { return display_; }  // ":N"

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

// Runs a shell command line with DISPLAY set; returns its standard output.
std::string runWithDisplay(const std::string& display, const std::string& command, int* status = nullptr);

}  // namespace testing_support
