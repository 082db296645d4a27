/*
 * Reads the mouse position in screen coordinates, or returns the failed call's Win32 error number
 * as text.
 */
#include <windows.h>

#include <string>

#include "platform/cursor.h"

namespace platform {

Result<ScreenPoint> cursorPosition() {
  POINT p{};
  if (!GetCursorPos(&p)) return Error{"GetCursorPos failed with error " + std::to_string(GetLastError())};
  return ScreenPoint{static_cast<int>(p.x), static_cast<int>(p.y)};
}

}  // namespace platform
