// A program holding its lock file keeps it open without delete sharing, so the delete
// itself is the test: it fails while the holder runs.
#include <windows.h>

#include "platform/file_lock.h"
#include "platform/win32_text.h"

namespace platform {

LockFileState deleteLockFileUnlessHeld(const std::string& path) {
  if (DeleteFileW(win32::widen(path).c_str())) return LockFileState::Deleted;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LockFileState::Deleted
                                                                        : LockFileState::Held;
}

}  // namespace platform
