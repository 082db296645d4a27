#include <windows.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "platform/win32_text.h"
#include "support/child_process.h"
#include "support/devserver_process.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

bool isWindowsAbsolute(const std::string& arg) {
  return arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
         (arg[2] == '\\' || arg[2] == '/');
}

}  // namespace

std::string devserverPath(const std::filesystem::path& path) {
  // Only Wine's kernel32 exports this; the answer is on the process heap.
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) throw std::runtime_error("the devserver runs only where Wine runs the Windows suites");
  char* name = unixName(std::filesystem::absolute(path).wstring().c_str());
  if (!name) throw std::runtime_error("no Unix path for " + path.string());
  std::string out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::string tlsHostName() { return "localhost"; }

DevserverProcess::DevserverProcess(const std::string& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& dir)
    : dir_(dir) {
  // Held for the fixture's life (and no longer than the process's): the server ends when it goes.
  lock_ = CreateFileW((dir_ / "devserver.alive").wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED whole{};
  if (lock_ == INVALID_HANDLE_VALUE ||
      !LockFileEx(lock_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    throw std::runtime_error("cannot lock " + (dir_ / "devserver.alive").string());
  }
  // sh keeps the server's standard error and status in files: Wine hands on standard output only
  // (none at all with CREATE_NO_WINDOW), and the test's own standard error, which would otherwise
  // stay open in the server, is ctest's pipe.
  std::vector<std::string> line = {
      "sh", "-c", "exec 2>\"$1\"; status=$2; shift 2; \"$@\"; echo $? >\"$status.part\"; mv \"$status.part\" \"$status\"",
      "sh", devserverPath(dir_ / "devserver.err"), devserverPath(dir_ / "devserver.status"),
      devserverPath(program)};
  for (const auto& arg : args) line.push_back(isWindowsAbsolute(arg) ? devserverPath(arg) : arg);
  line.insert(line.end(), {"--exit-when-unlocked", devserverPath(dir_ / "devserver.alive")});

  std::wstring commandLine;
  for (const auto& arg : line) commandLine += (commandLine.empty() ? L"" : L" ") + platform::win32::quoteArgument(platform::win32::widen(arg));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileW((dir_ / "devserver.out").wstring().c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  const DWORD error = GetLastError();
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started) throw std::runtime_error("cannot start /bin/sh through Wine: error " + std::to_string(error));
  // A Unix program comes without handles.
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
}

DevserverProcess::~DevserverProcess() {
  CloseHandle(lock_);
  // The server looks five times a second; let it go before its folder does.
  for (int i = 0; i < 100 && running(); ++i) Sleep(20);
}

bool DevserverProcess::running() { return !std::filesystem::exists(dir_ / "devserver.status"); }
std::string DevserverProcess::out() const { return readFile(dir_ / "devserver.out"); }
std::string DevserverProcess::err() const { return readFile(dir_ / "devserver.err"); }

}  // namespace testing_support
