#include <X11/Xlib.h>

#include <mutex>

#include "platform/cursor.h"

namespace platform {

Result<ScreenPoint> cursorPosition() {
  // One connection for the life of the process: a drag asks for the cursor on every motion event.
  static std::mutex lock;
  static Display* display = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (display == nullptr) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return Error{"cannot open the X display to read the cursor position"};
  }
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
    return Error{"the cursor is on another screen"};
  }
  return ScreenPoint{rootX, rootY};
}

}  // namespace platform
