// The launcher's crash report on Windows, through its twin that crashes on request: an unhandled
// exception in any thread, an abort and an uncaught C++ exception leave a minidump in log\ that names
// the crashing thread, one log line naming it, only the five newest dumps, and the process ends as
// it would have.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kTwin = std::string(LAUNCHER_BIN_DIR) + "/launcher_with_crash_trigger.exe";
constexpr int kAccessViolation = static_cast<int>(0xC0000005u);

testing_support::ChildOptions crashing(const TempDir& dir, const char* mode) {
  return {{kTwin}, {{"LAUNCHER_TEST_CRASH", mode}}, dir.str()};
}

// The thread id the trigger logged after `label` ("from main thread", "crashing thread"); 0 if none.
std::uint32_t loggedThread(const std::string& log, const std::string& label) {
  std::smatch match;
  if (!std::regex_search(log, match, std::regex(label + " (\\d+)\r?\n"))) return 0;
  return static_cast<std::uint32_t>(std::stoul(match[1]));
}

// What the test reads of a minidump (MINIDUMP_HEADER, its stream directory, the thread list and
// the exception stream), with every offset checked against the file's size.
struct Minidump {
  std::string error;  // empty when the file parsed
  std::vector<std::uint32_t> threads;
  bool hasException = false;
  std::uint32_t exceptionThread = 0;
  std::uint32_t exceptionCode = 0;
};

Minidump failed(std::string why) {
  Minidump dump;
  dump.error = std::move(why);
  return dump;
}

Minidump readMinidump(const std::string& bytes) {
  Minidump dump;
  auto u32 = [&](std::uint64_t at, std::uint32_t& out) {
    if (at + 4 > bytes.size()) return false;
    std::memcpy(&out, bytes.data() + at, 4);  // little-endian, as the file
    return true;
  };
  if (bytes.compare(0, 4, "MDMP") != 0) return failed("no MDMP signature");
  std::uint32_t streams = 0, directory = 0;
  if (!u32(8, streams) || !u32(12, directory)) return failed("short header");
  for (std::uint32_t i = 0; i < streams; ++i) {
    std::uint32_t type = 0, size = 0, rva = 0;
    const std::uint64_t entry = directory + 12ull * i;
    if (!u32(entry, type) || !u32(entry + 4, size) || !u32(entry + 8, rva)) return failed("directory past the end");
    if (std::uint64_t{rva} + size > bytes.size()) return failed("stream " + std::to_string(type) + " past the end");
    if (type == 3) {  // ThreadListStream: a count, then MINIDUMP_THREADs of 48 bytes, ThreadId first
      std::uint32_t count = 0;
      if (!u32(rva, count) || 4 + 48ull * count > size) return failed("thread list larger than its stream");
      for (std::uint32_t t = 0; t < count; ++t) {
        std::uint32_t id = 0;
        u32(rva + 4 + 48ull * t, id);
        dump.threads.push_back(id);
      }
    } else if (type == 6) {  // ExceptionStream: ThreadId, alignment, then the EXCEPTION_RECORD
      if (size < 12) return failed("exception stream too short");
      dump.hasException = true;
      u32(rva, dump.exceptionThread);
      u32(rva + 8, dump.exceptionCode);
    }
  }
  return dump;
}

// The report line: the log's shape, the exception, the thread, the version and the dump's full name.
const std::regex kReportLine(
    R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[fatal\] crash: exception (0x[0-9A-F]{8}) at 0x[0-9A-F]+ in thread (\d+) of launcher ([^;\r\n]*); minidump ([^\r\n]*\\(crash-[^\\\r\n]*\.dmp))\r?\n)");

// The dump files in `folder` matching the pruned pattern.
std::set<std::string> dumpsIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("crash-") && name.ends_with(".dmp")) names.insert(name);
  }
  return names;
}

TEST(CrashReport, UnhandledExceptionInAnyThreadLeavesAMinidumpNamingIt) {
  struct Case {
    const char* mode;
    int status;          // as the process would end without the report
    std::uint32_t code;  // the exception the report and the dump name
  } cases[] = {
      {"main", kAccessViolation, 0xC0000005u},
      {"thread", kAccessViolation, 0xC0000005u},
      // No structured exception: abort's status, and the code Windows gives its fault.
      {"abort", 3, 0x40000015u},
      {"throw", 3, 0x40000015u},
  };
  for (const auto& c : cases) {
    const std::string mode = c.mode;
    SCOPED_TRACE(mode);
    TempDir dir;
    fs::create_directories(dir.path() / "log");
    const auto run = testing_support::runToEnd(crashing(dir, c.mode), 120s);
    EXPECT_EQ(run.status, c.status) << "ends as without the handler\n" << run.out << run.err;

    const std::string log = testing_support::readFile(dir.path() / "log" / "test.log");
    std::smatch report;
    ASSERT_TRUE(std::regex_search(log, report, kReportLine)) << log << run.err;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", c.code);
    EXPECT_EQ(report[1], code);
    EXPECT_EQ(report[3], LAUNCHER_VERSION);
    const std::string name = report[5];
    EXPECT_TRUE(std::regex_match(name, std::regex("crash-" + std::string(LAUNCHER_VERSION) +
                                                  R"(-\d{8}-\d{6}-\d{3}-\d+\.dmp)")))
        << "the version and the time in the name: " << name;
    EXPECT_EQ(report[4].str(), fs::absolute(dir.path() / "log" / name).string()) << "in the log file's folder";
    EXPECT_EQ(dumpsIn(dir.path() / "log"), std::set<std::string>{name});

    const std::uint32_t crashed = loggedThread(log, "crashing thread");
    const std::uint32_t main = loggedThread(log, "from main thread");
    ASSERT_NE(crashed, 0u) << log;
    EXPECT_EQ(std::stoul(report[2]), crashed);
    if (mode == "thread") {
      EXPECT_NE(crashed, main);
    }

    const Minidump dump = readMinidump(testing_support::readFile(dir.path() / "log" / name));
    ASSERT_EQ(dump.error, "");
    ASSERT_TRUE(dump.hasException) << "MINIDUMP_EXCEPTION_INFORMATION was passed";
    EXPECT_EQ(dump.exceptionThread, crashed) << "the dump names the crashing thread";
    EXPECT_EQ(dump.exceptionCode, c.code);
    const std::set<std::uint32_t> threads(dump.threads.begin(), dump.threads.end());
    EXPECT_TRUE(threads.contains(crashed)) << "the crashing thread is in the thread list";
    EXPECT_TRUE(threads.contains(main)) << "so is the main thread";
  }
}

TEST(CrashReport, OnlyTheFiveNewestDumpsAreKept) {
  TempDir dir;
  const fs::path log = dir.path() / "log";
  // Six dumps of earlier crashes, a day apart, whose names sort against their age (the age decides),
  // and two files the pruning must not touch.
  std::vector<std::string> old;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "crash-0.9-2020010" + std::to_string(i + 1) + "-000000-000-1.dmp";
    dir.write("log/" + name, "MDMP old");
    fs::last_write_time(log / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * (i + 1)));
    old.push_back(name);  // newest first
  }
  dir.write("log/other.dmp", "not ours");
  dir.write("log/crash-notes.txt", "not a dump");

  for (int crash = 1; crash <= 2; ++crash) {
    SCOPED_TRACE(crash);
    const auto run = testing_support::runToEnd(crashing(dir, "thread"), 120s);
    ASSERT_EQ(run.status, kAccessViolation) << run.out << run.err;
  }
  const std::string text = testing_support::readFile(log / "test.log");
  std::set<std::string> expected;
  for (std::sregex_iterator it(text.begin(), text.end(), kReportLine), end; it != end; ++it) {
    expected.insert((*it)[5]);
  }
  ASSERT_EQ(expected.size(), 2u) << text;
  // Two new dumps and the three newest of the old ones.
  expected.insert(old.begin(), old.begin() + 3);
  EXPECT_EQ(dumpsIn(log), expected);
  EXPECT_TRUE(fs::exists(log / "other.dmp"));
  EXPECT_TRUE(fs::exists(log / "crash-notes.txt"));
}

}  // namespace
