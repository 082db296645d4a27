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

// Keeps the GL drivers this process has loaded (Mesa's *_dri.so) in memory until it ends. Call it while a
// GL window exists, before the app that drew it goes. A test process starts and ends the windowing
// layer once per test, and each end unloads the driver; blocks that the driver reaches only from its
// own globals (made once per load, never freed) would then look leaked to LeakSanitizer, from a module
// it can no longer name. The launcher itself loads the driver once and ends with it.
void keepGlDriverLoaded();

// Runs a shell command line with DISPLAY set; returns its standard output.
std::string runWithDisplay(const std::string& display, const std::string& command, int* status = nullptr);

}  // namespace testing_support
