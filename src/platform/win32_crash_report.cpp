#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/crash_report.h"
#include "platform/crash_text.h"
#include "platform/win32_wide_text.h"

namespace platform {
namespace {

// Written once by installCrashReport, read by the filter.
struct CrashState {
  HANDLE log = INVALID_HANDLE_VALUE;
  wchar_t folder[MAX_PATH] = {};  // the log file's folder, with its final backslash
  char folderText[4 * MAX_PATH] = {};  // the same in UTF-8, for the report line
  char version[64] = {};               // only characters a file name may hold
  int keptDumps = 5;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
  volatile LONG reporting = 0;
  volatile LONG reported = 0;
  volatile DWORD reportingThread = 0;  // the thread that crashed first
  DWORD helperThread = 0;              // the one that writes the report
  HANDLE reportAsked = nullptr;        // set by the crashed thread, with the job filled in
  HANDLE reportDone = nullptr;         // set when the report is written
  EXCEPTION_POINTERS* jobPointers = nullptr;
  DWORD jobThread = 0;
  bool helperWrites = false;  // the helper writes the report; else it only watches the time
};

// How long the report may take before the process ends without it: a dump that waits for a lock the
// crash left held must not keep the process (and its single-instance lock) for ever.
constexpr DWORD kReportTimeLimitMs = 15000;
// abort()'s own exit status and the code Windows gives the fault it reports for it.
constexpr int kAbortStatus = 3;
constexpr DWORD kFatalAppExit = 0x40000015;  // STATUS_FATAL_APP_EXIT

CrashState& crashState() {
  static CrashState state;
  return state;
}

constexpr wchar_t kDumpPattern[] = L"crash-*.dmp";

// `first` then `second` into `out` (cut to fit).
template <size_t N>
void joinWide(wchar_t (&out)[N], const wchar_t* first, const wchar_t* second) {
  size_t n = 0;
  for (const wchar_t* part : {first, second}) {
    while (part && *part && n + 1 < N) out[n++] = *part++;
  }
  out[n] = L'\0';
}

void writeAll(HANDLE file, const char* data, size_t size) {
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
}

bool newer(const FILETIME& a, const wchar_t* aName, const FILETIME& b, const wchar_t* bName) {
  const LONG order = CompareFileTime(&a, &b);
  return order != 0 ? order > 0 : std::wcscmp(aName, bName) > 0;
}

// Deletes every dump in the folder but the `kept` newest (by last write, then name). Two passes
// over the folder, so that any number of dumps is handled without the heap.
void pruneDumps(const CrashState& state) {
  struct Kept {
    FILETIME time;
    wchar_t name[MAX_PATH];
  };
  Kept newest[16];
  const int kept = state.keptDumps < 1 ? 1 : (state.keptDumps > 16 ? 16 : state.keptDumps);
  int count = 0;

  wchar_t pattern[MAX_PATH + 16];
  joinWide(pattern, state.folder, kDumpPattern);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // Insert into the list, newest first; the oldest falls off the end.
    int at = count;
    while (at > 0 && newer(found.ftLastWriteTime, found.cFileName, newest[at - 1].time, newest[at - 1].name)) --at;
    if (at >= kept) continue;
    for (int i = (count < kept ? count : kept - 1); i > at; --i) newest[i] = newest[i - 1];
    newest[at].time = found.ftLastWriteTime;
    std::wcsncpy(newest[at].name, found.cFileName, MAX_PATH - 1);
    newest[at].name[MAX_PATH - 1] = L'\0';
    if (count < kept) ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);

  search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    bool keep = false;
    for (int i = 0; i < count && !keep; ++i) keep = std::wcscmp(newest[i].name, found.cFileName) == 0;
    if (keep) continue;
    wchar_t path[2 * MAX_PATH];
    joinWide(path, state.folder, found.cFileName);
    DeleteFileW(path);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The dump, the pruning and the report line, for the fault of `thread`. No heap: it may be what broke.
void report(EXCEPTION_POINTERS* pointers, DWORD thread) {
  const CrashState& state = crashState();
  SYSTEMTIME t;
  GetLocalTime(&t);

  // crash-<version>-<yyyymmdd>-<hhmmss>-<ms>-<process id>.dmp
  crashtext::FixedText<128> name;
  name.text("crash-").text(state.version).put('-');
  name.number(t.wYear, 4).number(t.wMonth, 2).number(t.wDay, 2).put('-');
  name.number(t.wHour, 2).number(t.wMinute, 2).number(t.wSecond, 2).put('-').number(t.wMilliseconds, 3);
  name.put('-').number(GetCurrentProcessId()).text(".dmp");

  wchar_t wideName[128];
  for (size_t i = 0; i <= name.size(); ++i) wideName[i] = static_cast<wchar_t>(name.data()[i]);  // ASCII
  wchar_t path[MAX_PATH + 128];
  joinWide(path, state.folder, wideName);

  DWORD failure = 0;
  HANDLE dump = state.folder[0] ? CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                              nullptr)
                                : INVALID_HANDLE_VALUE;
  if (!state.folder[0]) {
    failure = ERROR_FILENAME_EXCED_RANGE;  // the folder's full name did not fit
  } else if (dump == INVALID_HANDLE_VALUE) {
    failure = GetLastError();
  } else {
    // The thread and the exception's context, so that the debugger opens on the crashing thread.
    MINIDUMP_EXCEPTION_INFORMATION exception{thread, pointers, FALSE};
    if (!MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), dump, MiniDumpNormal, &exception, nullptr,
                           nullptr)) {
      failure = GetLastError();
    }
    CloseHandle(dump);
    if (failure) DeleteFileW(path);
  }
  pruneDumps(state);

  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  crashtext::FixedText<1024> line;
  line.logLineStart({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}, t.wMilliseconds)
      .text("crash: exception ")
      .hex(record ? record->ExceptionCode : 0, 8)
      .text(" at ")
      .hex(reinterpret_cast<std::uintptr_t>(record ? record->ExceptionAddress : nullptr))
      .text(" in thread ")
      .number(thread)
      .text(" of launcher ")
      .text(state.version);
  if (failure) {
    line.text("; no minidump: error ").hex(failure, 8).text(" writing ").text(state.folderText).text(name.data());
  } else {
    line.text("; minidump ").text(state.folderText).text(name.data());
  }
  line.put('\n');
  writeAll(state.log, line.data(), line.size());
  writeAll(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size());
}

// The helper waits from the start for a crash: a thread created in the crash would need the loader's
// lock, which the crashed thread may hold. It writes the report of a stack overflow (the crashed thread
// has no stack left for it); for any other fault it keeps the time: a report that waits for a lock the
// crash left held must not keep the process, and its single-instance lock, for ever.
DWORD WINAPI reportOnHelper(LPVOID) {
  CrashState& state = crashState();
  WaitForSingleObject(state.reportAsked, INFINITE);
  if (state.helperWrites) {
    report(state.jobPointers, state.jobThread);
    SetEvent(state.reportDone);
  } else if (WaitForSingleObject(state.reportDone, kReportTimeLimitMs) == WAIT_TIMEOUT) {
    const EXCEPTION_RECORD* record = state.jobPointers ? state.jobPointers->ExceptionRecord : nullptr;
    TerminateProcess(GetCurrentProcess(), record ? record->ExceptionCode : 1);
  }
  return 0;
}

// The report of the fault `pointers` describes, on the crashed thread, within the time limit. The
// dump is written from the crashed thread itself but for an overflow: Wine's dump of another thread
// waits for the crashed one, which is still in the exception's dispatch.
void reportWithinLimit(EXCEPTION_POINTERS* pointers) {
  CrashState& state = crashState();
  const DWORD self = GetCurrentThreadId();
  if (!state.helperThread) {
    report(pointers, self);
    return;
  }
  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  state.jobPointers = pointers;
  state.jobThread = self;
  state.helperWrites = record && record->ExceptionCode == EXCEPTION_STACK_OVERFLOW;
  if (state.helperWrites) {
    SetEvent(state.reportAsked);
    WaitForSingleObject(state.reportDone, kReportTimeLimitMs);
  } else {
    report(pointers, self);
    SetEvent(state.reportDone);
  }
}

// The first fault of the process is reported; true when this call made the report.
bool reportOnce(EXCEPTION_POINTERS* pointers) {
  CrashState& state = crashState();
  const DWORD self = GetCurrentThreadId();
  if (InterlockedCompareExchange(&state.reporting, 1, 0) == 0) {
    state.reportingThread = self;
    reportWithinLimit(pointers);
    InterlockedExchange(&state.reported, 1);
    return true;
  }
  // A fault while reporting, on the thread that waits for the report or on the one writing it: no
  // one else will finish it, so waiting would hang.
  if (self == state.reportingThread || self == state.helperThread) return false;
  // Another thread crashed first: its dump is the report; let it finish (within its limit) before
  // this one ends the process.
  for (DWORD waited = 0; !state.reported && waited < kReportTimeLimitMs + 1000; waited += 50) Sleep(50);
  return false;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
  CrashState& state = crashState();
  reportOnce(pointers);
  // What would have happened without this filter: the one installed before it (the C runtime's,
  // which turns the exception into a signal when a handler is set), else the system's default.
  return state.previous ? state.previous(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

// abort(), and so an uncaught C++ exception (std::terminate calls abort), raises no structured
// exception: the C runtime calls this handler, then ends the process. The report is made from here,
// with this point's context, and the process ends as abort would.
void onAbortSignal(int) {
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kFatalAppExit;
#if defined(_M_X64) || defined(__x86_64__)
  record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
#endif
  EXCEPTION_POINTERS pointers{&record, &context};
  reportOnce(&pointers);
  _exit(kAbortStatus);
}

}  // namespace

std::uint64_t crashReportThreadId() { return GetCurrentThreadId(); }

Result<void> installCrashReport(const CrashReportSettings& settings) {
  CrashState& state = crashState();
  state.keptDumps = settings.keptDumps;
  size_t v = 0;
  for (const char c : settings.version) {
    if (v + 1 >= sizeof state.version) break;
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                       c == '_' || c == '-';
    state.version[v++] = plain ? c : '_';
  }

  const std::wstring logPath = win32text::widen(settings.logPath);
  wchar_t* fileName = nullptr;
  const DWORD n = GetFullPathNameW(logPath.c_str(), MAX_PATH, state.folder, &fileName);
  if (n == 0 || n >= MAX_PATH || !fileName) {
    state.folder[0] = L'\0';
  } else {
    *fileName = L'\0';  // keeps the folder and its backslash
  }
  const std::string folderText = win32text::narrow(state.folder);
  std::strncpy(state.folderText, folderText.c_str(), sizeof state.folderText - 1);

  state.reportAsked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  state.reportDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state.reportAsked && state.reportDone) {
    HANDLE helper = CreateThread(nullptr, 256 * 1024, reportOnHelper, nullptr, 0, &state.helperThread);
    if (helper) {
      CloseHandle(helper);
    } else {
      state.helperThread = 0;
    }
  }
  state.previous = SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbortSignal);

  // The logger's own file, opened a second time for appending: the report must not wait for the
  // logger's lock, which the crashed thread may hold.
  state.log = CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (state.log == INVALID_HANDLE_VALUE) {
    return Error{"crash reports go to standard error only: cannot open " + settings.logPath + ": " +
                 win32text::errorText(GetLastError())};
  }
  return {};
}

}  // namespace platform
