// The desktop driver on GLFW 3.3: the run loop owns the main thread, each window has its own
// event-dispatch thread, and frames are drawn only when something changed or an animation runs.
#pragma once

#include <memory>
#include <string>

#include "toolkit/driver/app.h"

namespace toolkit {

// How the system names and pictures the application's windows in its taskbar, task switcher and window
// list. Splash windows draw no title bar, so `name` is their title there; `iconPath` is a picture file
// (PNG) set as every window's icon, empty for the system's default.
struct NativeIdentity {
  std::string name;
  std::string iconPath;
};

// A GLFW driver for the calling thread (which becomes the GUI thread); nullptr with `error` set when
// there is no display.
std::unique_ptr<DesktopDriver> NewGlfwDriver(std::string* error = nullptr, NativeIdentity identity = {});

}  // namespace toolkit
