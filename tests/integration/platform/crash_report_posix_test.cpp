// The launcher's crash report on Linux, through its twin that crashes on request: a fatal signal in
// any thread appends the signal and a backtrace to the log file, and the process still dies of it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

const std::string kTwin = std::string(LAUNCHER_BIN_DIR) + "/launcher_with_crash_trigger";

testing_support::ChildOptions crashing(const TempDir& dir, const char* mode) {
  return {{kTwin}, {{"LAUNCHER_TEST_CRASH", mode}, {"DISPLAY", std::nullopt}}, dir.str()};
}

// The thread id the trigger logged after `label` ("from main thread", "crashing thread"); -1 if none.
long long loggedThread(const std::string& log, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(log, match, std::regex(label + " (\\d+)\n"))) return -1;
  return std::stoll(match[1]);
}

// The report: one line in the log's shape, then the frames, innermost first.
const std::regex kReportLine(
    R"(\n\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[fatal\] crash: signal (\d+) \((SIG[A-Z]+)\)( at address (0x[0-9A-F]+))? in thread (\d+) of launcher ([^;\n]*); backtrace:\n)");

TEST(CrashReport, FatalSignalInAnyThreadLogsTheSignalAndABacktrace) {
  struct Case {
    const char* mode;
    int signal;
    const char* name;
    const char* frame;  // a function the backtrace must name
  } cases[] = {
      {"main", SIGSEGV, "SIGSEGV", "writeThroughNull"},
      {"thread", SIGSEGV, "SIGSEGV", "writeThroughNull"},
      {"abort", SIGABRT, "SIGABRT", "crashIfAsked"},
      {"throw", SIGABRT, "SIGABRT", "abort"},  // std::terminate ends in abort; the thrower may be inlined
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "log");
    const auto run = testing_support::runToEnd(crashing(dir, c.mode), 60s);
    EXPECT_EQ(run.status, 128 + c.signal) << "the process dies of the signal, as without the handler\n" << run.err;

    const std::string log = testing_support::readFile(dir.path() / "log" / "test.log");
    std::smatch report;
    ASSERT_TRUE(std::regex_search(log, report, kReportLine)) << log;
    EXPECT_EQ(std::stoi(report[1]), c.signal);
    EXPECT_EQ(report[2], c.name);
    if (c.signal == SIGSEGV) {
      EXPECT_EQ(report[4], "0x0") << "the faulting address";
    }
    EXPECT_EQ(report[6], LAUNCHER_VERSION);
    EXPECT_LT(log.find("crash trigger: crashing thread"), static_cast<size_t>(report.position(0)))
        << "appended after the logger's lines";

    // The thread that crashed, not the one that started it.
    const long long crashed = loggedThread(log, "crashing thread");
    const long long main = loggedThread(log, "from main thread");
    EXPECT_EQ(std::stoll(report[5]), crashed) << log;
    if (std::string(c.mode) == "thread") {
      EXPECT_NE(crashed, main);
    }

    // backtrace_symbols_fd's lines ("program(symbol+0x1f) [0x...]"), the crashing function among them.
    const std::string frames = log.substr(report.position(0) + report.length(0));
    EXPECT_TRUE(std::regex_search(frames, std::regex(R"(^\S+\(\S*\) ?\[0x[0-9a-f]+\]$)", std::regex::multiline)))
        << frames;
    EXPECT_NE(frames.find(c.frame), std::string::npos) << frames;

    EXPECT_NE(run.err.find(report.str(0).substr(1)), std::string::npos) << "echoed to standard error\n" << run.err;
  }
}

// No log folder, so no log file: the report still reaches standard error.
TEST(CrashReport, WithoutALogFileTheReportGoesToStandardError) {
  TempDir dir;
  const auto run = testing_support::runToEnd(crashing(dir, "thread"), 60s);
  EXPECT_EQ(run.status, 128 + SIGSEGV);
  EXPECT_TRUE(std::regex_search("\n" + run.err, kReportLine)) << run.err;
  EXPECT_NE(run.err.find("writeThroughNull"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "log"));
}

}  // namespace
