#include <windows.h>
#include <shellapi.h>

#include "platform/process.h"
#include "platform/win32_text.h"

namespace platform {

Result<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error{"GetModuleFileNameW: " + win32::errorText(GetLastError())};
    if (n < buffer.size()) {
      buffer.resize(n);
      return win32::narrow(buffer);
    }
    // Truncated: long paths go past MAX_PATH.
    if (buffer.size() >= 32768) return Error{"executable path too long"};
    buffer.resize(buffer.size() * 2);
  }
}

void exitProcess(int status) {
  // At once, like _exit: no atexit handlers or destructors while other threads still work.
  // Message boxes belong to this process and go with it.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

const char* executableSuffix() { return ".exe"; }

std::vector<std::string> processArguments(int argc, char** argv) {
  // argv is in the ANSI code page; the wide command line keeps every character.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace platform
