// The logon-local named mutex. The system reports a mutex that existed before the call with
// ERROR_ALREADY_EXISTS (183) although it hands back a handle: that is the second copy.
#include <windows.h>

#include "platform/single_instance.h"
#include "platform/win32_text.h"

namespace platform {

struct InstanceHandle {
  HANDLE mutex;
};

Result<InstanceHandle*> createInstanceMutex(const std::string& name) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, win32::widen(name).c_str());
  const DWORD error = GetLastError();
  if (!mutex) return Error{"CreateMutexW " + name + ": " + win32::errorText(error)};
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return Error{"CreateMutexW " + name + ": already exists (" + std::to_string(error) + ")"};
  }
  return new InstanceHandle{mutex};
}

}  // namespace platform
