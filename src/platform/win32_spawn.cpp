/*
 * Starts a program without a console window and returns at once, neither waiting for it nor
 * keeping a handle. The UTF-8 arguments are widened and quoted one by one into the single command
 * line that CreateProcessW takes. A failed start comes back as an error carrying the system's
 * text.
 */
#include <windows.h>

#include <string>

#include "platform/spawn.h"

namespace platform {
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  // Backslashes alone need no quotes: C:\tools\a.exe is appended as it stands.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Doubles the run and adds one backslash to escape the quote itself, so one backslash before
      // a quote becomes three.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), len, nullptr, nullptr);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  if (buffer) LocalFree(buffer);
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace

Result<void> startDetached(const std::string& program, const std::vector<std::string>& args) {
  // The list includes argv[0], so an empty one is replaced by the program's name.
  const std::vector<std::string> list = args.empty() ? std::vector<std::string>{program} : args;
  std::wstring line;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) line += L' ';
    appendQuoted(line, widen(list[i]));
  }
  const std::wstring application = widen(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    return Error{"fork/exec " + program + ": " + errorText(GetLastError())};
  }
  // Closing these handles does not end the child; it only gives up this process's references.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

}  // namespace platform
