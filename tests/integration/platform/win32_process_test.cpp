/*
 * Starts a small helper program and compares what it leaves behind (exit status, a written file or
 * its output) with what the test passed in. Three tests build the exact command line themselves
 * and go through run, which puts the parsing on the receiving side under test; the last two use
 * testing_support::runToEnd, which does the quoting itself. Text is compared as UTF-8, so wide
 * paths are converted before they are set against the helper's output.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/win32_text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;
using platform::win32::widen;

// u8string gives char8_t in C++20, which does not convert to std::string, so the bytes are copied
// across.
std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return {text.begin(), text.end()};
}

fs::path helperPath() {
  auto self = platform::executablePath();
  EXPECT_TRUE(self.ok());
  return fs::path(widen(self.value())).parent_path() / L"platform_win32_helper.exe";
}

// Runs `commandLine` (already quoted) and returns the exit status; nullopt when it does not
// start or end within 30 s.
std::optional<DWORD> run(const std::wstring& program, std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line buffer, hence the by-value parameter and data()
  // rather than c_str().
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW: " << platform::win32::errorText(GetLastError());
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  std::optional<DWORD> status;
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) status = code;
  } else {
    // A helper that hangs is ended here so that it does not outlive the test; status stays empty,
    // so the 99 never reaches the caller.
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  return status;
}

std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

TEST(Win32Process, ExitStatusReachesTheParent) {
  const fs::path helper = helperPath();
  // In exit-from-thread the helper's main thread sleeps forever, so a status arrives only if
  // exitProcess ends the whole process from the second thread; otherwise run gives up after 30 s
  // and returns nullopt.
  for (const wchar_t* mode : {L"exit", L"exit-from-thread"}) {
    for (int status : {0, 1, 7, 255}) {
      auto code = run(helper.wstring(), quoted(helper) + L" " + mode + L" " + std::to_wstring(status));
      ASSERT_TRUE(code.has_value()) << narrow(mode) << " " << status;
      EXPECT_EQ(*code, static_cast<DWORD>(status)) << narrow(mode);
    }
  }
}

TEST(Win32Process, ArgumentsFollowCommandLineToArgvRulesAndStayUtf8) {
  testing_support::TempDir dir;
  const fs::path helper = helperPath();
  const fs::path out = dir.path() / L"args.txt";
  // plain, with space, "编辑器 版本", quote"inside, a\\b (backslashes not before a quote stay)
  const std::wstring tail = L" plain \"with space\" \"\u7F16\u8F91\u5668 \u7248\u672C\" quote\\\"inside a\\\\b";
  auto code = run(helper.wstring(), quoted(helper) + L" args " + quoted(out) + tail);
  ASSERT_EQ(code, std::optional<DWORD>(0));
  // The helper writes its arguments from index 0, so its own path, the mode and the output file
  // come before the tail.
  const std::string expected = utf8(helper) + "\nargs\n" + utf8(out) +
                               "\nplain\nwith space\n\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8 \xE7\x89\x88\xE6\x9C\xAC\n"
                               "quote\"inside\na\\\\b\n";
  EXPECT_EQ(testing_support::readFile(out), expected);
}

TEST(Win32Process, ExecutablePathIsUtf8InANonAsciiFolder) {
  testing_support::TempDir dir;
  // "启动器 测试"
  const fs::path folder = dir.path() / L"\u542F\u52A8\u5668 \u6D4B\u8BD5";
  fs::create_directories(folder);
  const fs::path copy = folder / L"Launcher.exe";
  fs::copy_file(helperPath(), copy);
  const fs::path out = dir.path() / L"path.txt";
  auto code = run(copy.wstring(), quoted(copy) + L" path " + quoted(out));
  ASSERT_EQ(code, std::optional<DWORD>(0));
  EXPECT_EQ(testing_support::readFile(out), utf8(copy));
}

TEST(Win32Process, SecondProcessIsRefusedTheSingleInstanceMutex) {
  // The process id keeps test programs running at the same time from meeting on one name.
  const std::string name = "Local\\launcher-test-process-" + std::to_string(GetCurrentProcessId());
  const std::vector<std::string> args = {utf8(helperPath()), "mutex", name};
  // Free: the helper takes it and ends, which releases it.
  EXPECT_EQ(testing_support::runToEnd({args, {}, ""}, std::chrono::seconds(30)).status, 0);
  auto held = platform::createInstanceMutex(name);
  ASSERT_TRUE(held.ok()) << held.error();
  auto second = testing_support::runToEnd({args, {}, ""}, std::chrono::seconds(30));
  // 3 is the helper's own status for a refused mutex, and 183 is ERROR_ALREADY_EXISTS.
  EXPECT_EQ(second.status, 3);
  EXPECT_NE(second.out.find("already exists (183)"), std::string::npos) << second.out;
}

// tests/support's ChildProcess quotes each argument so that CommandLineToArgvW gives it back.
TEST(Win32Process, ChildProcessArgumentsArriveUnchanged) {
  testing_support::TempDir dir;
  const std::string out = utf8(dir.path() / L"args.txt");
  // Hard cases for quoting: an empty argument vanishes unless quoted, and a backslash before a
  // quote needs doubling, so back\"slash has to travel as back\\\"slash.
  const std::vector<std::string> args = {utf8(helperPath()), "args", out, "with space", "", "trailing\\",
                                         "ends in space\\ ", "q\"uote", "back\\\"slash", "\xE4\xB8\xAD\xE6\x96\x87"};
  auto result = testing_support::runToEnd({args, {}, utf8(dir.path())}, std::chrono::seconds(30));
  ASSERT_EQ(result.status, 0) << result.err;
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(testing_support::readFile(out), expected);
}

}  // namespace
