// Windows: CreateProcessW without a console window; arguments quoted so that
// CommandLineToArgvW gives them back unchanged.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/start_program.h"
#include "platform/win32_wide_text.h"

namespace platform {
namespace {

using win32text::errorText;
using win32text::widen;

// Quotes one argument only when it needs it (empty, blanks or quotes); backslashes
// are doubled only before a quote, as CommandLineToArgvW reads them.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring commandLineOf(const std::vector<std::string>& args) {
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += L' ';
    line += quoteArgument(widen(args[i]));
  }
  return line;
}

// Starts the process; the caller owns the returned handles.
Result<PROCESS_INFORMATION> create(const wchar_t* application, std::wstring line, const std::string& what) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    return Error{"start " + what + ": " + errorText(GetLastError())};
  }
  return info;
}

}  // namespace

Result<void> startDetached(const std::string& program, const std::vector<std::string>& commandLine) {
  const std::wstring application = widen(program);
  const std::wstring line = commandLine.empty() ? quoteArgument(application) : commandLineOf(commandLine);
  auto started = create(application.c_str(), line, program);
  if (!started) return Error{started.error()};
  CloseHandle(started.value().hThread);
  CloseHandle(started.value().hProcess);
  return {};
}

Result<void> openInBrowser(const std::string& address) {
  auto started = create(nullptr, commandLineOf({"rundll32", "url.dll,FileProtocolHandler", address}), "rundll32");
  if (!started) return Error{started.error()};
  WaitForSingleObject(started.value().hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(started.value().hProcess, &code);
  CloseHandle(started.value().hThread);
  CloseHandle(started.value().hProcess);
  if (code != 0) return Error{"rundll32 ended with status " + std::to_string(code)};
  return {};
}

}  // namespace platform
