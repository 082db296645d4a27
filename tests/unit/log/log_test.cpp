/*
 * Checks log lines from the formatter up to the shared logger. The first tests build entries by
 * hand and compare the formatted text exactly, along with the shortening of compiler signatures to
 * qualified names. The later ones install a logger of their own as the shared one, log through the
 * macros, put the former logger back and then compare the file with the captured output. Since the
 * shared logger belongs to the whole process, each of them has to restore it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "log/log.h"
#include "support/temp_dir.h"

namespace {

using logging::Caller;
using logging::Entry;
using logging::Level;
using logging::LogFormatter;

// Takes the month as 1 to 12 and reads the fields as local time. The formatter prints local time
// too, so the expected lines hold in whatever time zone the test runs.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving time applies; 0 would shift
  // summer dates by an hour.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// With a caller the level is padded to seven characters, the length of "warning"; without one it
// is not, hence "[fatal]". The file name is what follows the last slash or backslash, so Windows
// paths are cut correctly on other systems too. A level outside the enum prints as "unknown" and
// does not fail.
TEST(LogFormatter, LinesMatchTheFixedFormat) {
  const auto time = localTime(2026, 3, 7, 9, 5, 2, 42);
  const Caller caller{"/src/business/util.cpp", 42, "launcher::doThing()"};
  struct Case {
    Level level;
    std::string message;
    std::optional<Caller> caller;
    std::string expected;
  } cases[] = {
      {Level::info, "x", caller, "[2026-03-07 09:05:02.042] [info   ] [util.cpp:42 launcher::doThing()] x\n"},
      {Level::warning, "w", caller, "[2026-03-07 09:05:02.042] [warning] [util.cpp:42 launcher::doThing()] w\n"},
      {Level::error, "e", caller, "[2026-03-07 09:05:02.042] [error  ] [util.cpp:42 launcher::doThing()] e\n"},
      {Level::panic, "p", caller, "[2026-03-07 09:05:02.042] [panic  ] [util.cpp:42 launcher::doThing()] p\n"},
      // A message ending in a line end leaves an empty line behind it.
      {Level::info, "done\n", caller, "[2026-03-07 09:05:02.042] [info   ] [util.cpp:42 launcher::doThing()] done\n\n"},
      {Level::info, "x", Caller{"C:\\build\\src\\main.cpp", 7, "main"},
       "[2026-03-07 09:05:02.042] [info   ] [main.cpp:7 main] x\n"},
      {Level::fatal, "no caller", std::nullopt, "[2026-03-07 09:05:02.042] [fatal] no caller\n"},
      {static_cast<Level>(99), "odd", caller,
       "[2026-03-07 09:05:02.042] [unknown] [util.cpp:42 launcher::doThing()] odd\n"},
  };
  for (const auto& c : cases) {
    Entry entry{time, c.level, c.message, c.caller, nullptr};
    EXPECT_EQ(LogFormatter{}.Format(entry), c.expected) << c.message;
  }
}

// Spaces and commas inside template arguments must not be taken for the end of the return type,
// nor the parentheses of "(anonymous namespace)" for a parameter list. The call operator keeps its
// own "()" and loses only the parameters after it, while a lambda loses its parameters and those
// of the function around it.
TEST(QualifiedFunctionName, KeepsOnlyTheQualifiedName) {
  const std::pair<const char*, const char*> cases[] = {
      {"int launcher::runLauncher(const std::vector<std::__cxx11::basic_string<char> >&)", "launcher::runLauncher"},
      {"void launcher::Download(const launcher::JudgeUpdateMessage&)", "launcher::Download"},
      {"std::map<std::__cxx11::basic_string<char>, launcher::resource> launcher::getNeedDownloadFiles()",
       "launcher::getNeedDownloadFiles"},
      {"void launcher::{anonymous}::installFlow(launcher::JudgeUpdateMessage&)", "launcher::{anonymous}::installFlow"},
      {"void launcher::(anonymous namespace)::installFlow(launcher::JudgeUpdateMessage&)",
       "launcher::(anonymous namespace)::installFlow"},
      {"launcher::connectInstall()::<lambda(std::string_view, std::string_view)>",
       "launcher::connectInstall::<lambda>"},
      {"bool Queue<T>::send(T) [with T = std::unique_ptr<int>]", "Queue<T>::send"},
      {"const std::string& launcher::Result::error() const &", "launcher::Result::error"},
      {"void launcher::Probe::operator()(int) const", "launcher::Probe::operator()"},
      {"launcher::Logger::Logger(FILE*, FILE*)", "launcher::Logger::Logger"},
      {"int main(int, char**)", "main"},
      {"main", "main"},
      {"", ""},
  };
  for (const auto& [signature, expected] : cases) {
    EXPECT_EQ(logging::qualifiedFunctionName(signature), expected) << signature;
  }
}

// With a buffer set, the line is added to what it already holds, and the return value is the whole
// buffer, not just the new line. The rows above pass null and get the line alone.
TEST(LogFormatter, AppendsToTheEntryBuffer) {
  std::string buffer = "before\n";
  Entry entry{localTime(2026, 12, 31, 23, 59, 59, 999), Level::info, "m", std::nullopt, &buffer};
  EXPECT_EQ(LogFormatter{}.Format(entry), "before\n[2026-12-31 23:59:59.999] [info] m\n");
  EXPECT_EQ(buffer, "before\n[2026-12-31 23:59:59.999] [info] m\n");
}

// The real logger: the file gets the same line as standard output, with this file's name,
// the line of the call and this function.
TEST(Logger, WritesCallSiteLinesToFileAndStandardOutput) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir.path() / "log");
  const std::string path = (dir.path() / "log" / "test.log").string();
  dir.write("log/test.log", "earlier run\n");

  auto previous = logging::setShared(logging::NewLogger(path));
  testing::internal::CaptureStdout();
  // The number is that of the LOG_INFO call, and LOG_ERROR is expected one line below it. These
  // three statements must stay on consecutive lines, with nothing put between them.
  const int line = __LINE__ + 1;
  LOG_INFO("launcher config path {}", "/a/b");
  LOG_ERROR("failed: {}", 3);
  const std::string out = testing::internal::GetCapturedStdout();
  logging::setShared(std::move(previous));

  const std::string file = testing_support::readFile(path);
  ASSERT_TRUE(file.starts_with("earlier run\n")) << "the file is appended to";
  // Past the text of the earlier run, the file has to match standard output byte for byte.
  EXPECT_EQ(file.substr(std::string("earlier run\n").size()), out);

  const std::regex pattern(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info   \] \[log_test\.cpp:(\d+) (\S+)\] launcher config path /a/b\n)"
      R"(\[[^\]]{23}\] \[error  \] \[log_test\.cpp:(\d+) [^\]]*\] failed: 3\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(out, match, pattern)) << out;
  EXPECT_EQ(std::stoi(match[1]), line);
  // This is GCC's spelling of an unnamed namespace. The pattern takes this name as a run without
  // spaces, so "(anonymous namespace)" would not match.
  EXPECT_EQ(match[2], "{anonymous}::Logger_WritesCallSiteLinesToFileAndStandardOutput_Test::TestBody")
      << "the qualified name, without return or parameter types";
  EXPECT_EQ(std::stoi(match[3]), line + 1);
}

// Lines from many threads: the file's order is the order of the times the lines carry.
TEST(Logger, LinesFromManyThreadsAreWrittenInTimeOrder) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "test.log").string();
  logging::shared();  // so that there is a logger to put back
  auto previous = logging::setShared(logging::NewLogger(path, nullptr));
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 3000; ++i) LOG_INFO("thread {} line {}", t, i);
    });
  }
  for (auto& w : writers) w.join();
  logging::setShared(std::move(previous));

  std::istringstream lines(testing_support::readFile(path));
  std::string line, last;
  int count = 0;
  while (std::getline(lines, line)) {
    // The 23 characters after the opening bracket are the time, as in "2026-03-07 09:05:02.042".
    // Its fields have fixed widths and run from year to millisecond, so comparing the text
    // compares the times.
    const std::string time = line.substr(1, 23);
    // Equal times are allowed, since many lines fall within one millisecond. The empty start value
    // lets the first line pass.
    ASSERT_GE(time, last) << "line " << count << ": " << line;
    last = time;
    ++count;
  }
  // 8 threads with 3000 lines each make 24000; a lost or split line would change the count or
  // break the time check.
  EXPECT_EQ(count, 8 * 3000);
}

TEST(Logger, MissingFolderStillEchoesAndSaysSoOnce) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "log" / "test.log").string();

  // Standard error is captured from before the logger is made until after it is replaced, so the
  // message is caught whether it comes on creation or on the first line.
  testing::internal::CaptureStderr();
  auto previous = logging::setShared(logging::NewLogger(path));
  testing::internal::CaptureStdout();
  LOG_INFO("first");
  LOG_INFO("second");
  const std::string out = testing::internal::GetCapturedStdout();
  logging::setShared(std::move(previous));
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_NE(out.find("] first\n"), std::string::npos);
  EXPECT_NE(out.find("] second\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "log")) << "the folder is not created";
  EXPECT_NE(err.find("cannot open " + path), std::string::npos) << err;
  // The second search starts one character after the first hit, so npos means there is no further
  // message although two lines were logged.
  EXPECT_EQ(err.find("cannot open", err.find("cannot open") + 1), std::string::npos) << "reported once";
}

}  // namespace
