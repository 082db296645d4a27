// Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING.
#include <windows.h>

#include "platform/folder_rename.h"
#include "platform/win32_wide_text.h"

namespace platform {

// With flags 0 an existing target makes the move fail, and so does a target on another volume,
// since copying is not allowed.
Result<void> renamePath(const std::string& from, const std::string& to) {
  if (MoveFileExW(win32text::widen(from).c_str(), win32text::widen(to).c_str(), 0)) return {};
  return Error{"rename " + from + " " + to + ": " + win32text::errorText(GetLastError())};
}

}  // namespace platform
