// CreateProcessW without a console window; one inheritable pipe end serves as
// standard output and standard error, and only it and NUL are inherited.
#include <windows.h>

#include <exception>
#include <string>

#include "platform/program_output.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

// The first call measures and the second converts; empty text returns early because a zero length
// is an error to the API.
std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Takes the code as a parameter so that callers can save it before cleaning up. A code without a
// system text gives, for example, "error 5".
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return narrow(message);
}

void appendQuoted(std::wstring& line, const std::wstring& arg) { line += win32::quoteArgument(arg); }

}  // namespace

// Blocks until the program has closed its output and ended. Only a failed pipe or start is
// returned as an Error; a non-zero exit is a normal result with statusText filled in.
Result<ProgramRun> runProgramCollectingOutput(const std::string& program, const std::vector<std::string>& args,
                                              const OutputListener& onOutput, bool keepHeard) {
  const std::wstring application = widen(program);
  std::wstring commandLine;
  // The program's own name comes first, as the child expects it in argv[0].
  appendQuoted(commandLine, application);
  for (const auto& arg : args) {
    commandLine += L' ';
    appendQuoted(commandLine, widen(arg));
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return Error{"CreatePipe: " + systemMessage(GetLastError())};
  // The pipe is created with both ends inheritable, so the reading end is taken back here and
  // stays with this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  // Standard input is NUL, so a child that reads it meets the end at once instead of waiting.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr);

  // The attribute list keeps a pointer to this array, not a copy, so the array must live until the
  // list is deleted.
  HANDLE inherited[2] = {writeEnd, nul};
  const DWORD inheritedCount = nul == INVALID_HANDLE_VALUE ? 1 : 2;
  SIZE_T attributeSize = 0;
  // This call fails by design: without a buffer it only reports the size needed.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::string attributeBuffer(attributeSize, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize);
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            inheritedCount * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul == INVALID_HANDLE_VALUE ? nullptr : nul;
  startup.StartupInfo.hStdOutput = writeEnd;
  startup.StartupInfo.hStdError = writeEnd;
  startup.lpAttributeList = attributes;

  PROCESS_INFORMATION process{};
  // Inheritance must be TRUE for the handle list to apply, and the list then narrows it to the
  // handles named there. The command line is passed as a writable buffer because CreateProcessW
  // may modify it.
  const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                                      nullptr, nullptr, &startup.StartupInfo, &process);
  // Saved now, because the cleanup calls below may overwrite the last error.
  const DWORD startError = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  // Only the child may keep the writing end open, or the reads below never see the end.
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return Error{"start " + program + ": " + systemMessage(startError)};
  }
  CloseHandle(process.hThread);

  ProgramRun run;
  // A listener that throws hears no more, but the output is still read to its end and the child
  // waited for: the pipe must not be left open under a running child, nor its handles leaked.
  std::exception_ptr listenerFailure;
  char buffer[65536];
  DWORD got = 0;
  // Once the last writing end is closed and the pipe is empty, ReadFile fails, and that is the
  // normal way out of this loop.
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const bool heard = onOutput && !listenerFailure;
    if (heard) {
      try {
        onOutput(std::string_view(buffer, got));
      } catch (...) {
        listenerFailure = std::current_exception();
      }
    }
    // With a listener and keepHeard false, output stays empty. Without a listener it collects
    // everything, whatever keepHeard says.
    if (keepHeard || !heard || listenerFailure) run.output.append(buffer, got);
  }
  CloseHandle(readEnd);

  // A child may close its output before it ends, so the end of the pipe alone does not mean that
  // an exit code is ready.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // Rethrown only here, after the handles are closed and the child has ended; the collected run is
  // dropped.
  if (listenerFailure) std::rethrow_exception(listenerFailure);
  // Codes above the int range turn negative here but stay unsigned in the text: 0xC0000005 gives
  // -1073741819 and "exit status 3221225477".
  run.exitStatus = static_cast<int>(code);
  if (code != 0) run.statusText = "exit status " + std::to_string(code);
  return run;
}

const char* operatingSystemName() { return "windows"; }

}  // namespace platform
