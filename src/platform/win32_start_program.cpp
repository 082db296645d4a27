// Windows: CreateProcessW without a console window; arguments quoted so that
// CommandLineToArgvW gives them back unchanged.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/start_program.h"
#include "platform/win32_text.h"
#include "platform/win32_wide_text.h"

namespace platform {
namespace {

using win32text::errorText;
using win32text::widen;

// The first element is the program's own name, since the line is parsed into the child's whole
// argv.
std::wstring commandLineOf(const std::vector<std::string>& args) {
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += L' ';
    line += win32::quoteArgument(widen(args[i]));
  }
  return line;
}

// Starts the process; the caller owns the returned handles.
Result<PROCESS_INFORMATION> create(const wchar_t* application, std::wstring line, const std::string& what) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // The line is taken by value because CreateProcessW may write into the buffer.
  if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    return Error{"start " + what + ": " + errorText(GetLastError())};
  }
  return info;
}

}  // namespace

// Returns once the process has started. When given, ended runs later on a separate thread, so
// whatever it captures must still be valid then, and an exception leaving it would terminate this
// process.
Result<void> startDetached(const std::string& program, const std::vector<std::string>& commandLine,
                           std::function<void(int status)> ended) {
  const std::wstring application = widen(program);
  const std::wstring line = commandLine.empty() ? win32::quoteArgument(application) : commandLineOf(commandLine);
  auto started = create(application.c_str(), line, program);
  if (!started) return Error{started.error()};
  CloseHandle(started.value().hThread);
  if (!ended) {
    CloseHandle(started.value().hProcess);
    return {};
  }
  // The process handle passes to this thread, which closes it after the wait; the caller must not
  // touch it any more.
  std::thread([process = started.value().hProcess, ended = std::move(ended)] {
    DWORD code = 0;
    // If the wait or the query fails, ended is not called at all.
    if (WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code)) {
      ended(static_cast<int>(code));
    }
    CloseHandle(process);
  }).detach();
  return {};
}

Result<void> openInBrowser(const std::string& address) {
  // With no application name, CreateProcessW takes rundll32 from the line and looks it up on its
  // search path.
  auto started = create(nullptr, commandLineOf({"rundll32", "url.dll,FileProtocolHandler", address}), "rundll32");
  if (!started) return Error{started.error()};
  // Blocks until rundll32 ends, so that its exit status can be reported.
  WaitForSingleObject(started.value().hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(started.value().hProcess, &code);
  CloseHandle(started.value().hThread);
  CloseHandle(started.value().hProcess);
  if (code != 0) return Error{"rundll32 ended with status " + std::to_string(code)};
  return {};
}

}  // namespace platform
