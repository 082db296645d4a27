#include "support/xvfb.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "support/child_process.h"

namespace testing_support {

void keepGlDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const std::string suffix = "_dri.so";
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
          // NOLOAD: only an object already loaded; NODELETE then holds it past every dlclose. The
          // handle is dropped on purpose, so the count it adds is never taken back.
          dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

Xvfb::Xvfb() {
  // Each test process starts at a display of its own (by its pid) instead of the lowest free one:
  // a server that another test is just ending removes its socket file on the way out, and with
  // -displayfd alone a new server could take that number a moment before and lose its socket.
  const int first = 100 + static_cast<int>(getpid() % 20000);
  std::string why;
  for (int display = first; display < first + 20; ++display) {
    // -noreset: by default the server resets when its last client goes, and a window opened during
    // that reset fails ("Failed to open display"); a test that ends one app and starts the next hit it.
    server_ = std::make_unique<ChildProcess>(ChildOptions{{"/usr/bin/Xvfb", ":" + std::to_string(display), "-displayfd",
                                                           "1", "-noreset", "-screen", "0", "1280x800x24", "-nolisten",
                                                           "tcp"},
                                                          {},
                                                          ""});
    // It prints the number once it takes connections, or ends when the display is taken.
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
    why = server_->err();
  }
  throw std::runtime_error("Xvfb did not start: " + why);
}

Xvfb::~Xvfb() = default;

std::string runWithDisplay(const std::string& display, const std::string& command, int* status) {
  auto result = runToEnd({{"/bin/sh", "-c", command}, {{"DISPLAY", display}}, ""}, std::chrono::seconds(30));
  if (status) *status = result.status;
  return result.out;
}

}  // namespace testing_support
