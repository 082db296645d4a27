// The system cursor position in screen pixels (the same coordinates as window positions).
#pragma once

#include "platform/result.h"

namespace platform {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

Result<ScreenPoint> cursorPosition();

}  // namespace platform
