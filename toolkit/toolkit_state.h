// The toolkit's process-wide values, in one place so tests can reset them.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace toolkit {

class App;

struct ToolkitState {
  // Guards the drawing state of canvas objects: the painter holds it for a frame, setters for a moment,
  // event handlers never while they run.
  std::recursive_mutex canvas;
  // Something changed since the last frame.
  std::atomic<bool> dirty{true};
  // The running application, if any (set by App's constructor).
  std::atomic<App*> app{nullptr};
  // Where the toolkit reports errors it can only log; stderr by default.
  std::function<void(const std::string&)> errorLog;
};

ToolkitState& toolkitState();

// Marks the canvas changed and wakes the application's loop so it draws.
void requestRedraw();

// Reports an error through the toolkit's error log.
void logError(const std::string& text);

}  // namespace toolkit
