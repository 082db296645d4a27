// Windows: the file stays open without delete sharing, so deleting it fails while held.
#include <windows.h>

#include "platform/lock_holder.h"
#include "platform/win32_wide_text.h"

namespace platform {

struct HeldLockFile {
  HANDLE handle;
  std::wstring path;
};

Result<HeldLockFile*> holdLockFile(const std::string& path) {
  const std::wstring wide = win32text::widen(path);
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Error{"open " + path + ": " + win32text::errorText(GetLastError())};
  return new HeldLockFile{handle, wide};
}

void releaseLockFile(HeldLockFile* lock) {
  if (!lock) return;
  CloseHandle(lock->handle);
  DeleteFileW(lock->path.c_str());
  delete lock;
}

}  // namespace platform
