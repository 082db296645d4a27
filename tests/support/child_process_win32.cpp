// Windows side of ChildProcess: CreateProcessW with the arguments quoted by the
// CommandLineToArgvW rules, standard output and error redirected to files.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/win32_text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

using platform::win32::quoteArgument;
using platform::win32::widen;

// Makes the map key for a variable name, so "Path" and "PATH" fall on one entry.
std::wstring upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
  return text;
}

// The parent's environment with the changes; names compare without case, as on Windows.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::wstring, std::wstring> env;  // upper-case name -> "Name=value"
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of null-terminated strings closed by an empty one; each step skips the
    // text and its terminator.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      std::wstring text(entry);
      const size_t eq = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
      // Searching from index 1 keeps the drive entries: "=C:=C:\dir" is stored under the name
      // "=C:".
      if (eq != std::wstring::npos) env[upper(text.substr(0, eq))] = text;
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring wideName = widen(name);
    if (value) env[upper(wideName)] = wideName + L"=" + widen(*value); else env.erase(upper(wideName));
  }
  std::wstring out;
  // Each entry gets its own null and the block one more, the form CreateProcessW expects.
  for (const auto& [key, entry] : env) out += entry + L'\0';
  out += L'\0';
  return out;
}

// The handle is inheritable so that the child can use it, and the sharing flags let the test read
// the file while the child still writes. An empty path opens NUL.
HANDLE openInheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.empty() ? L"NUL" : std::filesystem::path(path).wstring().c_str(),
                     write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string tempFile(const char* tag) {
  static int counter = 0;
  return (std::filesystem::temp_directory_path() / ("launcher-child-" + std::to_string(GetCurrentProcessId()) +
                                                    "-" + std::to_string(++counter) + "." + tag))
      .string();
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) : outPath_(tempFile("out")), errPath_(tempFile("err")) {
  std::wstring commandLine;
  for (const auto& arg : options.args) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += quoteArgument(widen(arg));
  }
  std::wstring environment = environmentBlock(options.env);
  const std::wstring workingDir = widen(options.workingDir);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = openInheritable("", false);
  startup.hStdOutput = openInheritable(outPath_, true);
  startup.hStdError = openInheritable(errPath_, true);
  PROCESS_INFORMATION process{};
  // With no application name, Windows takes the program from the start of the command line.
  // CreateProcessW may write into that buffer, so it must be a modifiable string. Inheritance has
  // to be TRUE for the three standard handles to reach the child.
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                     environment.data(), workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &process);
  // Read at once, because the CloseHandle calls below could replace the error code.
  const DWORD error = GetLastError();
  // The child holds its own inherited copies, so the parent's are closed whether or not the start
  // worked.
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  if (!started) {
    throw std::runtime_error("cannot start " + options.args.at(0) + ": error " + std::to_string(error));
  }
  CloseHandle(process.hThread);
  // The handle stays open until the destructor, since wait and kill work through it and not
  // through the pid.
  handle_ = process.hProcess;
  pid_ = static_cast<pid_t>(process.dwProcessId);
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill();
    wait(std::chrono::seconds(5));
  }
  if (handle_) CloseHandle(handle_);
  // With an error code, a file that cannot be removed does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(outPath_, ignored);
  std::filesystem::remove(errPath_, ignored);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds deadline) {
  if (!reaped_) {
    // A negative deadline is raised to 0. Cast directly, -1 would become 0xFFFFFFFF, which is
    // INFINITE, and the call would wait without limit.
    if (WaitForSingleObject(handle_, static_cast<DWORD>(std::max<long long>(0, deadline.count()))) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    reaped_ = true;
    status_ = static_cast<int>(code);
  }
  return status_;
}

void ChildProcess::kill() {
  // The exit code 137 equals what the POSIX side reports for SIGKILL, 128 + 9, so tests see the
  // same status on both.
  if (!reaped_) TerminateProcess(handle_, 137);
}

}  // namespace testing_support
