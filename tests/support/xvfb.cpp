#include "support/xvfb.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"

namespace testing_support {

Xvfb::Xvfb() {
  // -displayfd 1: the server picks a free display and prints its number.
  server_ = std::make_unique<ChildProcess>(
      ChildOptions{{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {}, ""});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    std::string out = server_->out();
    if (!out.empty() && out.back() == '\n') {
      display_ = ":";
      display_.append(out, 0, out.size() - 1);
      return;
    }
    if (!server_->running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("Xvfb did not start: " + server_->err());
}

Xvfb::~Xvfb() = default;

std::string runWithDisplay(const std::string& display, const std::string& command, int* status) {
  auto result = runToEnd({{"/bin/sh", "-c", command}, {{"DISPLAY", display}}, ""}, std::chrono::seconds(30));
  if (status) *status = result.status;
  return result.out;
}

}  // namespace testing_support
