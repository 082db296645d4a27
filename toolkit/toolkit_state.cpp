#include "toolkit/toolkit_state.h"

#include <cstdio>

#include "toolkit/driver/app.h"

namespace toolkit {

ToolkitState& toolkitState() {
  // Never destroyed: detached threads (window refreshes, the download run) use it until the process ends,
  // also while exit runs the destructors of static objects.
  static ToolkitState& state = *new ToolkitState();
  return state;
}

void requestRedraw() {
  auto& state = toolkitState();
  state.dirty = true;
  if (App* app = state.app.load()) app->wake();
}

void logError(const std::string& text) {
  auto& state = toolkitState();
  if (state.errorLog) {
    state.errorLog(text);
  } else {
    std::fprintf(stderr, "toolkit: %s\n", text.c_str());
  }
}

}  // namespace toolkit
